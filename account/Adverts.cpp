// Adverts: the schedule that shows one on chosen state changes, and the
// rewarded videos the popups offer, played by the engine's advert service.
#include "account/InitScript.h"
#include "core/RewardedVideos.h"
#include "platform/engine.h"
#include "play/LevelManager.h"
#include "core/GameSettings.h"

namespace bc {

// Each schedule entry keeps its own calls counter, so entries set for the same state advance
// independently. An entry moves only when its gameEvent equals the state passed in and the level
// manager's current status is one of the seven listed.
void InitScript::CheckAdsEvents(GameState state) {
  GameConfig* config = GameConfig::THIS(engine());
  LevelManager* lm = LevelManager::THIS(engine());
  if (!config || !lm) return;
  const GameState now = lm->gameStatus();
  const bool counted = now == GameState::GameOver || now == GameState::Pause || now == GameState::Playing ||
                       now == GameState::PrepareGame || now == GameState::PreWinAnimations ||
                       now == GameState::RegenLevel || now == GameState::Win;
  for (AdEvents& e : config->settings.adsEvents) {
    if (e.gameEvent != state || !counted) continue;
    // The counter rises before the test, so with everyLevel 3 the advert shows on matching calls
    // 3, 6 and 9. An everyLevel below 1 shows nothing, and testing it first keeps the modulo from
    // dividing by zero.
    ++e.calls;
    if (e.everyLevel < 1 || e.calls % e.everyLevel != 0) continue;
    const std::string on(Name(now));
    switch (e.adType) {
      case AdType::AdmobInterstitial: engine().log().Info("show Google mobile ads Interstitial on " + on); break;
      case AdType::ChartboostInterstitial: engine().log().Info("show Chartboost Interstitial on " + on); break;
      case AdType::OrvoAdsVideo: ShowVideo(); break;
    }
  }
}

void InitScript::ShowVideo() {
  const LevelManager* lm = LevelManager::THIS(engine());
  const std::string on = lm ? std::string(Name(lm->gameStatus())) : "";
  engine().log().Info("show Orvo ads video on " + on);
  Adverts& ads = engine().adverts();
  // "video" is preferred and "defaultZone" is the fallback; with neither ready, nothing plays.
  if (ads.IsReady("video"))
    ads.Show("video");
  else if (ads.IsReady("defaultZone"))
    ads.Show("defaultZone");
}

bool InitScript::GetRewardedOrvoAdsReady() {
  // The member is set before each query, so on true it names the zone that is ready to play.
  rewardedVideoZone = "rewardedVideo";
  if (engine().adverts().IsReady(rewardedVideoZone)) return true;
  rewardedVideoZone = "rewardedVideoZone";
  return engine().adverts().IsReady(rewardedVideoZone);
}

// The popups' rewarded videos go to the engine's advert service of the running scene.
void UseEngineAdverts(Engine& engine) {
  // The callbacks are stored and run after this function returns, so they capture a pointer to the
  // engine, not the local reference. Both look up the controller at call time and do nothing
  // without one.
  Engine* e = &engine;
  RewardedVideos& videos = engine.context<RewardedVideos>();
  videos.ready = [e](const std::string& zone) {
    return InitScript::Instance(*e) && e->adverts().IsReady(zone);
  };
  videos.show = [e](const std::string& zone, std::function<void(bool)> done) {
    if (!InitScript::Instance(*e)) return;
    e->adverts().Show(zone, [done](ShowResult r) {
      if (done) done(r == ShowResult::Finished);
    });
  };
}

}  // namespace bc
