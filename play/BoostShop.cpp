/*
 * Fills a popup with three priced packs and turns a tap on one into a purchase paid in gems. The
 * pack's count and price travel through the button labels: SetBoost writes them and BuyBoost
 * parses them back, so a change to the label format must be made in both. BuyBoostPack then either
 * opens the gem shop or charges the wallet and closes the popup.
 */
#include "play/BoostShop.h"

#include <string>

#include "audio/SoundBase.h"
#include "platform/engine.h"
#include "play/Wallet.h"

namespace bc {
namespace {
Text* Label(GameObject* o, const std::string& path) {
  GameObject* l = o ? o->Find(path) : nullptr;
  return l ? l->GetComponent<Text>() : nullptr;
}
// Gives -1 for text that does not start with a number or overflows an int, which BuyBoost takes as
// unreadable.
int Number(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return -1;
  }
}
}  // namespace

void BoostShop::SetBoost(BoostType type) {
  boostType = type;
  gameObject().SetActive(true);
  const size_t i = static_cast<size_t>(type);
  if (i >= boostProducts.size()) return;
  const BoostProduct& p = boostProducts[i];
  if (icon) icon->sprite = p.icon;
  if (description) description->text = p.description;
  for (int pack = 1; pack <= 3; ++pack) {
    const std::string button = "Image/BuyBoost" + std::to_string(pack);
    if (Text* t = Label(&gameObject(), button + "/Count")) t->text = "x" + std::to_string(p.count[static_cast<size_t>(pack - 1)]);
    if (Text* t = Label(&gameObject(), button + "/Price")) t->text = std::to_string(p.GemPrices[static_cast<size_t>(pack - 1)]);
  }
}

void BoostShop::BuyBoost(GameObject* button) {
  Text* count = Label(button, "Count");
  Text* price = Label(button, "Price");
  if (!count || !price) return;
  std::string c = count->text;
  // The label "x5" becomes "5", since stoi would throw on the leading x.
  std::erase(c, 'x');
  const int n = Number(c), gems = Number(price->text);
  if (n < 0 || gems < 0) {
    engine().log().Error("boost pack button \"" + button->name() + "\" shows no count or price");
    return;
  }
  BuyBoostPack(*this, boostType, gems, n);
}

void BuyBoostPack(Component& shop, BoostType type, int price, int count) {
  PlaySoundOnce(shop.engine(), &SoundBase::click);
  Wallet* w = Wallet::Of(shop.engine());
  if (!w) return;
  if (w->gems() < price) {
    if (GameObject* canvas = shop.world().Find("CanvasGlobal"))
      if (GameObject* gemsShop = canvas->Find("GemsShop")) gemsShop->SetActive(true);
    return;
  }
  PlaySoundOnce(shop.engine(), &SoundBase::cash);
  w->SpendGems(price);
  w->BuyBoost(type, price, count);
  shop.gameObject().SetActive(false);
}

}  // namespace bc
