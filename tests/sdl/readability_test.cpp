// Texts and buttons that must stand out from what they are drawn on: error
// messages on the purple panels, the account line on the start screen's sky
// and clouds, and the premium dialog's offer on its panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/LevelSim.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "content/art.h"

namespace bc {
namespace {

// Relative luminance and contrast ratio as the web's accessibility guidelines define them.
float Luminance(float r, float g, float b) {
  auto lin = [](float c) { return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); };
  return 0.2126f * lin(r) + 0.7152f * lin(g) + 0.0722f * lin(b);
}
float Contrast(Color a, Color b) {
  const float la = Luminance(a.r, a.g, a.b), lb = Luminance(b.r, b.g, b.b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}
// How well a label reads on a colour: its letters or, when outlined, their edge.
float Readability(const Text& t, Color background) {
  return std::max(Contrast(t.color, background), t.outline ? Contrast(t.outlineColor, background) : 0.0f);
}

Color ArtMiddle(const std::string& name, int w, int h) {
  const ArtImage img = MakeSpriteArt(name, w, h);
  const uint8_t* p = &img.rgba[(static_cast<size_t>(h / 2) * static_cast<size_t>(w) + static_cast<size_t>(w / 2)) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
}

Text* Label(World& w, const std::string& path) {
  for (Text* t : w.FindObjectsOfType<Text>(true)) {
    std::string p = t->gameObject().name();
    for (const GameObject* o = t->gameObject().parent(); o; o = o->parent()) p = o->name() + "/" + p;
    if (p == path) return t;
  }
  return nullptr;
}

TEST(Readability, ErrorsTheAccountLineAndThePremiumOfferStandOut) {
  SimOptions options;
  options.fromMap = true;
  LevelSim sim(options, [](const std::string&) {});
  ASSERT_EQ(sim.Run(""), 0);
  Engine& e = sim.engine();
  const Color panel = ArtMiddle("panel_DialogWithdraw", 64, 64);
  Text* withdrawError = Label(e.world(), "CanvasGlobal/DialogWithdraw/Image/Error");
  ASSERT_NE(withdrawError, nullptr);
  EXPECT_GE(Readability(*withdrawError, panel), 3) << "the withdrawal's error on its panel";

  // The offer is a button of its own colour, not the panel's (which read as switched off).
  const Color offer = ArtMiddle("button_ButtonGetPremium", 220, 70);
  const Color premiumPanel = ArtMiddle("panel_DialogPremium", 64, 64);
  const float apart = std::fabs(offer.r - premiumPanel.r) + std::fabs(offer.g - premiumPanel.g) + std::fabs(offer.b - premiumPanel.b);
  EXPECT_GT(apart, 0.6f) << "Get premium looks like its panel";

  ASSERT_TRUE(e.LoadSceneNow("main"));
  e.Frame();
  Text* account = Label(e.world(), "Canvas/Account");
  ASSERT_NE(account, nullptr);
  // It crosses the sky and a white cloud.
  EXPECT_GE(Readability(*account, Color::white()), 3) << "the account line on the cloud";
  EXPECT_GE(Readability(*account, Color::FromRGB(0x8fd0f8)), 3) << "the account line on the sky";
  Text* signInError = Label(e.world(), "Canvas/AccountDialog/Image/Error");
  ASSERT_NE(signInError, nullptr);
  EXPECT_GE(Readability(*signInError, ArtMiddle("panel_AccountDialog", 64, 64)), 3) << "the sign-in's error on its panel";
}

}  // namespace
}  // namespace bc
