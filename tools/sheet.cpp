// Puts screenshots side by side in one picture, each scaled to one height
// with its caption above it: the sheet of a new player's first minute in
// docs/ is made so (scripts/sheet.sh).
//
//   bc_sheet OUT.png HEIGHT "caption=shot.png" ...
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Exit status 2 means bad arguments, 1 a failure with the font, a picture or the output, 0 a
// written sheet. All pictures are loaded before any drawing, because the sheet's width is the sum
// of theirs.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bc_sheet OUT.png HEIGHT caption=shot.png ...\n");
    return 2;
  }
  // atoi gives 0 for text that is no number, which the lower bound refuses. At 50 the divisions
  // below still give a font size of 2 and a gap of 1.
  const int height = std::atoi(argv[2]);
  if (height < 50 || height > 4000) {
    std::fprintf(stderr, "bc_sheet: a height between 50 and 4000, not %s\n", argv[2]);
    return 2;
  }
  if (TTF_Init() != 0) return 1;
  TTF_Font* font = nullptr;
  for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})
    if ((font = TTF_OpenFont(p, height / 22)) != nullptr) break;
  if (!font) {
    std::fprintf(stderr, "bc_sheet: no DejaVu font (Debian package fonts-dejavu-core)\n");
    return 1;
  }
  struct Shot {
    std::string caption;
    SDL_Surface* image;
    int width;
  };
  std::vector<Shot> shots;
  // For a height of 560 the gap is 14 and the caption band 40. Two shots of 1080 by 1920 become
  // 315 wide, so total is 14 + 2 * (315 + 14) = 672.
  const int gap = height / 40, top = height / 14;
  int total = gap;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first equals sign splits, so the file name may contain more of them but the caption
    // none.
    const size_t eq = arg.find('=');
    const std::string file = eq == std::string::npos ? arg : arg.substr(eq + 1);
    SDL_Surface* loaded = IMG_Load(file.c_str());
    if (!loaded) {
      std::fprintf(stderr, "bc_sheet: cannot read %s: %s\n", file.c_str(), IMG_GetError());
      return 1;
    }
    SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    // Multiplied before dividing: w / h first would be 0 for an upright picture.
    const int width = image->w * height / image->h;
    shots.push_back({eq == std::string::npos ? std::string() : arg.substr(0, eq), image, width});
    total += width + gap;
  }
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, total, height + top + gap, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(sheet, nullptr, SDL_MapRGBA(sheet->format, 0x24, 0x1c, 0x3c, 0xff));
  int x = gap;
  for (Shot& s : shots) {
    SDL_Rect to{x, top, s.width, height};
    // Copies pixels with their alpha instead of mixing them with the background.
    SDL_SetSurfaceBlendMode(s.image, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(s.image, nullptr, sheet, &to);
    if (!s.caption.empty())
      if (SDL_Surface* text = TTF_RenderUTF8_Blended(font, s.caption.c_str(), SDL_Color{0xff, 0xe0, 0x8a, 0xff})) {
        // Centred over its shot; a wider caption sticks out equally on both sides.
        SDL_Rect at{x + (s.width - text->w) / 2, (top - text->h) / 2, text->w, text->h};
        SDL_BlitSurface(text, nullptr, sheet, &at);
        SDL_FreeSurface(text);
      }
    x += s.width + gap;
    SDL_FreeSurface(s.image);
  }
  const int status = IMG_SavePNG(sheet, argv[1]) == 0 ? 0 : 1;
  if (status) std::fprintf(stderr, "bc_sheet: cannot write %s: %s\n", argv[1], IMG_GetError());
  SDL_FreeSurface(sheet);
  // The font has to be closed before TTF_Quit shuts the library down.
  TTF_CloseFont(font);
  TTF_Quit();
  return status;
}
