// The layout check of every popup and dialog: no text outside its panel, none
// across the panel's header band (a title sits in the band, everything else
// below it), texts clear of each other, no button outside its panel, nothing
// outside the window. Texts
// are measured as DejaVu Sans sets them (about 0.62 em a character).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "scenes/GameScene.h"
#include "account/SignUpIn.h"
#include "tests/game_scene_fixture.h"
#include "tutorial/HelpCards.h"

namespace bc {
namespace {

float TextWidth(const std::string& s, float em) {
  float w = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) w += (c == ' ' ? 0.32f : 0.62f) * em;
  return w;
}

// The box a label's letters cover inside its rectangle r (screen pixels), wrapped
// lines broken between words as the back ends do.
Rect TextBox(const Text& t, Rect r) {
  const float em = static_cast<float>(t.fontSize);
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i <= t.text.size(); ++i) {
    if (i == t.text.size() || t.text[i] == '\n') {
      if (!t.wrap) {
        lines.push_back(line);
      } else {
        std::string cur, word;
        auto flush = [&] {
          const std::string next = cur.empty() ? word : cur + " " + word;
          if (!cur.empty() && TextWidth(next, em) > r.width) {
            lines.push_back(cur);
            cur = word;
          } else {
            cur = next;
          }
          word.clear();
        };
        for (char c : line) {
          if (c == ' ') flush();
          else word += c;
        }
        flush();
        lines.push_back(cur);
      }
      line.clear();
    } else {
      line += t.text[i];
    }
  }
  float w = 0;
  for (const std::string& l : lines) w = std::max(w, TextWidth(l, em));
  if (t.shrinkToFit && !t.wrap) w = std::min(w, r.width);
  const float h = (static_cast<float>(lines.size()) - 1) * 1.17f * em + 0.8f * em;
  const int col = static_cast<int>(t.alignment) % 3, row = static_cast<int>(t.alignment) / 3;
  const float x = col == 0 ? r.x : col == 1 ? r.center().x - w / 2 : r.x + r.width - w;
  const float y = row == 0 ? r.y + r.height - h : row == 1 ? r.center().y - h / 2 : r.y;
  return {x, y, w, h};
}

bool Inside(Rect inner, Rect outer, float slack = 0.5f) {
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack && inner.x + inner.width <= outer.x + outer.width + slack &&
         inner.y + inner.height <= outer.y + outer.height + slack;
}

bool Overlap(Rect a, Rect b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void Collect(GameObject* o, std::vector<GameObject*>& out) {
  if (!o->activeInHierarchy()) return;
  out.push_back(o);
  for (GameObject* c : o->children()) Collect(c, out);
}

std::string Describe(const GameObject* o) {
  std::string path = o->name();
  for (const GameObject* p = o->parent(); p && !p->GetComponent<Canvas>(); p = p->parent()) path = p->name() + "/" + path;
  return path;
}

// Checks the open dialog (its panel is the child "Image" with a panel picture).
void CheckDialog(Engine& e, GameObject* dialog) {
  Ui& ui = e.ui();
  const Rect window{0, 0, static_cast<float>(e.input().screenWidth()), static_cast<float>(e.input().screenHeight())};
  GameObject* panelObj = dialog->Find("Image");
  const auto* panelRect = panelObj ? panelObj->GetComponent<RectTransform>() : nullptr;
  const Image* panelImage = panelObj ? panelObj->GetComponent<Image>() : nullptr;
  const bool panel = panelRect && panelImage && panelImage->sprite && panelImage->sprite->name.rfind("panel_", 0) == 0;
  Rect inner, frame;
  float band = 0;
  if (panel) {
    frame = ui.ScreenRect(*panelRect);
    // The panel's art (platform/sdl/art.cpp): its rim is a tenth of the shorter half side
    // wide, and its header band ends 0.42 of that half side below the top.
    const float unit = std::min(frame.width, frame.height) / 2;
    inner = {frame.x + 0.1f * unit, frame.y + 0.1f * unit, frame.width - 0.2f * unit, frame.height - 0.2f * unit};
    band = frame.y + frame.height - 0.42f * unit;
  }
  std::vector<GameObject*> all;
  Collect(dialog, all);
  std::vector<std::pair<const GameObject*, Rect>> texts;  // the panel's texts so far
  for (GameObject* o : all) {
    const auto* rt = o->GetComponent<RectTransform>();
    if (!rt) continue;
    const Rect r = ui.ScreenRect(*rt);
    if (o != dialog) {
      EXPECT_TRUE(Inside(r, window)) << Describe(o) << " is outside the window";
    }
    if (!panel || o == dialog || o == panelObj) continue;
    if (const Text* t = o->GetComponent<Text>(); t && t->enabled() && !t->text.empty()) {
      const Rect box = TextBox(*t, r);
      EXPECT_TRUE(Inside(box, inner)) << Describe(o) << " \"" << t->text << "\" runs outside its panel";
      // A text on a button or field sits on that control; others keep off the band's edge.
      const bool onControl = o->parent() && o->parent() != panelObj && o->parent()->GetComponent<Image>();
      if (!onControl) {
        EXPECT_TRUE(box.y >= band || box.y + box.height <= band)
            << Describe(o) << " \"" << t->text << "\" crosses the header band";
      }
      for (const auto& [other, otherBox] : texts)
        EXPECT_FALSE(Overlap(box, otherBox)) << Describe(o) << " \"" << t->text << "\" overlaps " << Describe(other);
      texts.emplace_back(o, box);
    } else if (o->GetComponent<Button>() || o->GetComponent<Image>()) {
      // The close badge sits on the panel's corner on purpose.
      const bool badge = o->name() == "Close" && Inside({r.center().x, r.center().y, 0, 0}, frame);
      if (o->parent() == panelObj && !badge) {
        EXPECT_TRUE(Inside(r, inner)) << Describe(o) << " overhangs its panel";
      }
    }
  }
}

TEST(Layout, EveryDialogOfTheGameSceneKeepsItsTextsAndControlsInside) {
  test::GameWithPlayer g;
  g.Settle(5);
  GameObject* cg = g.e.world().Find("CanvasGlobal");
  std::vector<GameObject*> dialogs(cg->children().begin(), cg->children().end());
  for (GameObject* d : dialogs) {
    SCOPED_TRACE(d->name());
    for (GameObject* other : dialogs) other->SetActive(false);
    d->SetActive(true);
    // Long texts as the game writes them.
    if (d->name() == "DialogConfirm")
      d->Find("Image/Text")->GetComponent<Text>()->text = "Withdraw 1250 QOR to TJRabPrwbZy45sbavfcjinPJC18kjpRTv8?";
    if (d->name() == "DialogWithdraw") {
      d->Find("Image/Address/Text")->GetComponent<Text>()->text = "TJRabPrwbZy45sbavfcjinPJC18kjpRTv8";
      Text* error = d->Find("Image")->Find("Error")->GetComponent<Text>();
      error->text = "You don't have any QOR to withdraw";
      error->gameObject().SetActive(true);
    }
    if (d->name() == "DialogRestart") g.init().OpenDialogRestart();
    if (d->name() == "DialogPremium") g.init().OpenDialogPremium();
    if (d->name() == "MenuFailed")
      if (GameObject* r = d->Find("Image/Reason")) r->GetComponent<Text>()->text = "Out of moves: 12 ingredients left";
    g.Settle(40);
    CheckDialog(g.e, d);
  }
}

TEST(Layout, EveryHelpCardKeepsItsTextsInsideOverTheBoard) {
  test::GameWithPlayer g;
  g.Settle(5);
  GameObject* level = g.e.world().FindObjectOfType<LevelManager>()->Level.get();
  ASSERT_TRUE(level);
  level->SetActive(true);
  HelpCards* cards = g.e.world().FindObjectOfType<HelpCards>();
  ASSERT_TRUE(cards);
  for (size_t i = 0; i < kHelpTopicCount; ++i) {
    SCOPED_TRACE(HelpCardFor(static_cast<HelpTopic>(i)).key);
    cards->Show(static_cast<HelpTopic>(i));
    g.Settle(2);
    CheckDialog(g.e, cards->card.get());
  }
}

TEST(Layout, TheStartScreensDialogsKeepTheirTextsInside) {
  Engine e{test::QuietConfig()};
  RegisterGameScenes(e, nullptr);
  e.LoadSceneNow("main");
  e.RunFrames(2);
  GameObject* canvas = e.world().Find("Canvas");
  for (const char* name : {"AccountDialog", "DialogConfirm"}) {
    SCOPED_TRACE(name);
    GameObject* d = canvas->Find(name);
    ASSERT_NE(d, nullptr);
    if (std::string(name) == "AccountDialog") e.world().FindObjectOfType<SignUpIn>()->googleSignInButton();
    else d->SetActive(true);
    e.RunFrames(2);
    CheckDialog(e, d);
    d->SetActive(false);
  }
}

}  // namespace
}  // namespace bc
