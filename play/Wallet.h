// What the level's play asks of the player's account: gems, lives and boost
// counts to spend or grant, the ingredient catalogue the collect goals count
// on, the map's prompts, and the reward of a won level. The account's
// controller (InitScript) implements it and registers itself as its engine's
// wallet; play reaches it through the engine and never names the account side.
#pragma once

#include <string>
#include <vector>

#include "core/GameTypes.h"
#include "platform/render.h"

namespace bc {

class Engine;
class Settings;

class Wallet {
 public:
  // The engine's wallet, null while no account controller is in the scene.
  static Wallet*& Of(Engine& e);

  virtual int gems() const = 0;
  virtual void SpendGems(int count) = 0;
  virtual void BuyBoost(BoostType boostType, int price, int count) = 0;
  virtual void SpendBoost(BoostType boostType) = 0;
  virtual void AddLife(int count) = 0;
  virtual void SpendLife(int count) = 0;
  // Whether a won level keeps the life it cost.
  virtual bool losesLifeEveryGame() const = 0;
  // The ingredient catalogue; a collect goal's targets are its entries.
  virtual const std::vector<IngredientRef>& ingredientCatalogue() const = 0;

  // The play state changed (the adverts' schedule).
  virtual void CheckAdsEvents(GameState state) = 0;
  // The map is shown after levelsPassed won levels this run: the connectivity
  // check and, now and then, the rate prompt.
  virtual void MapShown(int levelsPassed) = 0;
  // The board replaced the map: the time the lives' refill counts from.
  virtual void LeftMap() = 0;

  // A won level's token reward, for the signed-in player (shown gets the reward
  // line), and its note as due in the stored settings, saved with the stars.
  virtual void StartLevelReward(int level, int stars, Ref<Text> shown) = 0;
  virtual void NoteLevelRewardDue(Settings& s, int level, int stars) = 0;

 protected:
  ~Wallet() = default;
};

// The stored settings' key of a level's best stars.
std::string LevelStarsKey(int level);

}  // namespace bc
