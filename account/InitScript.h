// The app-wide controller of the game scene: gems, lives and their refill
// clock, boost counts, what is kept when the app is left, and the level chosen
// on the map. Every wallet change is stored, flushed, then mirrored to the
// signed-in player's cloud profile without waiting.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/auth.h"
#include "platform/database.h"
#include "platform/render.h"
#include "platform/purchases.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "core/GameTypes.h"
#include "play/Wallet.h"

namespace bc {

class InitScript;

// The wallet's share of its engine's game context: the controller of the
// running game scene and what outlives it, read from the stored settings at
// start-up and kept over scene loads.
struct InitContext {
  InitScript* Instance = nullptr;
  int Gems = 0;
  int Lifes = 0;
  float RestLifeTimer = 0;
  std::string DateOfExit;
  int openLevel = 0;
  int waitedPurchaseGems = 0;
  bool sound = false, music = false;
};

class InitScript : public Component, public Wallet {
 public:
  // The one instance of the engine's game scene (each engine has its own).
  static InitScript*& Instance(Engine& e);

  // The game's state that outlives the scene (see InitContext).
  static int& Gems(Engine& e);
  static int& Lifes(Engine& e);
  static float& RestLifeTimer(Engine& e);
  static std::string& DateOfExit(Engine& e);
  static int& openLevel(Engine& e);
  static int& waitedPurchaseGems(Engine& e);
  static bool& sound(Engine& e);
  static bool& music(Engine& e);

  // Scene settings.
  int CapOfLife = 5;
  float TotalTimeForRestLifeHours = 0;
  float TotalTimeForRestLifeMin = 15;
  float TotalTimeForRestLifeSec = 60;
  bool losingLifeEveryGame = false;
  int ShowRateEvery = 0;  // the rate prompt may show every this many won levels; 0 never
  // Rewarded videos, the store page, and the offers shown at the journey's end (popups use them).
  bool enableOrvoAds = true;
  std::string rewardedVideoZone;
  int rewardedGems = 5;
  std::string RateURL;
  Ref<GameObject> ButtonRestart;
  bool canWithdraw = false;

  // Ingredient catalogue; entries are shared with the collection targets of COLLECT levels.
  std::vector<IngredientRef> collectedIngredients;

  int lifes() const { return Lifes(engine()); }
  void lifes(int v) { Lifes(engine()) = v; }
  float RefillPeriod() const {
    return TotalTimeForRestLifeHours * 3600 + TotalTimeForRestLifeMin * 60 + TotalTimeForRestLifeSec;
  }

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void Update() override;

  void AddGems(int count);
  void SpendGems(int count) override;
  void SetGems(int count);
  void AddLife(int count) override;
  void SpendLife(int count) override;
  void RestoreLifes();
  int GetLife();
  void BuyBoost(BoostType boostType, int price, int count) override;
  void SpendBoost(BoostType boostType) override;
  void SaveLevelStarsCount(int level, int starsCount);
  static std::string GetLevelKey(int number);
  // The map's level-selected event.
  void OnLevelClicked(int level);
  // The map is shown (the level controller enters Map): a connectivity check,
  // whose failure opens the no-connection popup.
  void CheckInternetOnMap();

  // Shows the rate-the-game prompt (the child "Rate" of "CanvasGlobal").
  void ShowRate();

  // ---- The wallet as play sees it (the rest are the operations above).
  int gems() const override { return Gems(engine()); }
  bool losesLifeEveryGame() const override { return losingLifeEveryGame; }
  const std::vector<IngredientRef>& ingredientCatalogue() const override { return collectedIngredients; }
  void MapShown(int levelsPassed) override;
  void LeftMap() override;
  void StartLevelReward(int level, int stars, Ref<Text> shown) override;  // account/CloudReward.cpp
  void NoteLevelRewardDue(Settings& s, int level, int stars) override;

  // The app is paused or quits / resumes; focus restarts the music.
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  void OnApplicationFocus(bool focused) override;

  // ---- The cloud profile and the token (account/CloudProfile.cpp).
  std::optional<AuthUser> FBuser;
  std::string isVip;  // "t" for premium; empty before the first read
  std::string appVersion = "1.0";
  std::string updatePageAddress, storeDetailsAddress;
  Ref<Text> QorBalance, BalanceQOR1, tronAddress, errorMessage, confirmRedeem, PremiumQOR, PremiumDesk, RestartText;
  Ref<GameObject> DialogUpdate, DialogMaintenance, Dialog, DialogWithdraw, DialogConfirm, DialogSuccess, DialogPremium,
      ButtonGetPremium, DialogRestart, DialogQOR;

  void Start() override;
  void AuthStateChanged();
  void checkReset();
  void HandleValueChanged(const DbSnapshot& s);
  void HandleMaintenanceChanged(const DbSnapshot& s);
  void HandleUpdateChanged(const DbSnapshot& s);
  // The player's withdrawal requests ("p/<uid>/t") and how each stands.
  void HandleWithdrawalsChanged(const DbSnapshot& s);
  // One line a request, newest first: "150 QOR to T...: pending", "... paid on 24/12/2026",
  // "... rejected: <reason>".
  static std::string WithdrawalLines(const DbSnapshot& requests, size_t most = 5);
  std::vector<Ref<Text>> WithdrawalLists;  // labels that show those lines
  void OpenDialogGame();
  void OpenGame();
  void CheckWithdraw();
  void completeWithdraw();
  void withdrawSuccess();
  void OpenDialogPremium();
  void OpenDialogRestart();
  // A premium player restarts at once; the others buy the restart (the store calls RestartGame).
  void buyRestart();
  void buyPremium();
  void RestartGame();
  // After a journey restart: its dialog and button go, premium and withdrawal end.
  void JourneyRestarted();
  // Premium was granted: the premium dialog says so and closes, its button goes.
  void PremiumActivated();
  void backToMain();
  void moreGames();
  void openMoreGames() { OpenCrypto("thisisthebundlethatdoesntexist"); }
  void OpenCrypto(const std::string& bundleId);
  void OpenUpdate();
  // ---- Purchases (account/PurchaseGrants.cpp): what a confirmed purchase grants, and its record.
  // Each tells done whether it granted, at once or once the cloud has answered;
  // the transaction id is the grant's key in the cloud and is stored with the
  // grant locally (in the same write of the stored settings), so a second
  // delivery of it is known (Granted).
  using GrantDone = std::function<void(bool granted)>;
  // Grants by the pending kind: a gem pack of that many gems, 1 premium, 0 the journey restart.
  void PurchaseSucceded(const std::string& transactionId, GrantDone done);
  // A confirmation that no purchase of this run asked for (the store delivers an
  // interrupted one at start-up): grants by the product's position in the
  // identifiers and never restarts the journey; a restart is kept as a free one.
  void GrantEarlierPurchase(int productIndex, const std::string& transactionId, GrantDone done);
  // On a game server (Engine::payments() decides): the confirmation and the
  // store's receipt go to the server, which grants once per transaction; the
  // game then takes its gems, balance and premium from the answer.
  void GrantOnServer(const PurchaseConfirmation& purchase, bool pending, GrantDone done);
  bool Granted(const std::string& transactionId) const;
  // Adds a transaction to those granted, without saving (the grant's own save writes it).
  static void NoteGranted(Settings& s, const std::string& transactionId);
  // Why the product at this position could not be granted now ("" when it can):
  // premium needs a signed-in player's profile.
  std::string WhyNotGrantable(int productIndex) const;
  // ---- Adverts (account/Adverts.cpp): the schedule on state changes and rewarded videos.
  void CheckAdsEvents(GameState state) override;
  void ShowVideo();
  // The rewarded placement that can be shown ("rewardedVideo", else "rewardedVideoZone"), or "".
  bool GetRewardedOrvoAdsReady();

  // The signed-in player's node ("p/<uid>"), or "" when nobody is signed in.
  std::string ProfilePath() const;

 private:
  void StoreExit(bool evenEmptyTimer);
  void MirrorInt(const char* child, int value);
  void ShowWithdrawError(const std::string& message);
  Routine HideErrorLater();
  void StopCloud();
  bool withdrawing_ = false;  // a request is on its way
  void GrantPurchase(int kind, bool pending, const std::string& transactionId, GrantDone done);
  void RecordPurchase(int64_t amount, const char* what);
  int64_t NextRecordMs();
  int64_t lastRecordMs_ = 0;  // time of the last purchase record
  int authListener_ = 0;
  std::vector<int> listeners_;
};

}  // namespace bc
