// The designer's settings of the game scene: gem packs, boost packs and their
// prices, continue and refill prices, goal descriptions, product identifiers,
// the advert schedule and the rate prompt. They come from one text file of
// `key = value` lines ("settings" in the data folder) read when the scene is
// built; a file that does not parse stops the scene from being built at all.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/GameTypes.h"
#include "platform/result.h"
#include "platform/scene.h"

namespace bc {

struct GemProduct {
  int count = 0;    // gems in the pack (more than 1: 0 and 1 mean other purchases)
  float price = 0;  // the price text shown; the store charges its own
};

enum class AdType : int { AdmobInterstitial = 0, ChartboostInterstitial = 1, OrvoAdsVideo = 2 };

struct AdEvents {
  GameState gameEvent = GameState::Map;
  AdType adType = AdType::OrvoAdsVideo;
  int everyLevel = 1;
  int calls = 0;
};

// One boost's three packs in the shop.
struct BoostProduct {
  SpriteRef icon;
  std::string description;
  std::array<int, 3> count{};      // boosts per pack
  std::array<int, 3> GemPrices{};  // gems per pack
};

struct GameSettings {
  std::array<GemProduct, 4> gemsProducts{};
  std::vector<BoostProduct> boostProducts;  // indexed by boost type, ExtraMoves to Energy
  int FailedCost = 0;
  int CostIfRefill = 0;
  std::array<std::string, 7> targetDiscriptions;  // 1 BLOCKS ... 6 SCORE; 0 unused
  std::array<std::string, 6> InAppIDs;            // four gem packs, the journey restart, premium
  std::vector<AdEvents> adsEvents;
  int ShowRateEvery = 0;
  std::string RateURL;
};

// Why the settings text was refused; line is 1-based, 0 when a key is missing.
struct SettingsError {
  int line = 0;
  std::string message;
  std::string Text() const;
};

// Parses the whole text or nothing: every key once, every value checked.
bool ParseGameSettings(const std::string& text, GameSettings& out, SettingsError& error);

// Holds the parsed settings in the scene, on the level controller's object.
class GameConfig : public Component {
 public:
  // The settings of the engine's game scene (in its game context).
  static GameConfig*& THIS(Engine& e);
  GameSettings settings;
  unsigned Phases() const override { return 0; }
  void Awake() override { THIS(engine()) = this; }
  void OnDestroy() override {
    if (THIS(engine()) == this) THIS(engine()) = nullptr;
  }
};

// The live settings of the engine's game, or none outside the game scene.
inline const GameSettings* CurrentSettings(Engine& e) {
  const GameConfig* config = GameConfig::THIS(e);
  return config ? &config->settings : nullptr;
}

}  // namespace bc
