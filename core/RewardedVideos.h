// The advert service's rewarded videos as the popups use them, one pair per
// engine (in its game context, `engine.context<RewardedVideos>()`): the account
// side fills them, the popups call them; without these set, no video is ever
// ready.
#pragma once

#include <functional>
#include <string>

namespace bc {

struct RewardedVideos {
  std::function<bool(const std::string& zone)> ready;
  // Shows the placement; the callback gets whether the video was watched to the end.
  std::function<void(const std::string& zone, std::function<void(bool finished)>)> show;
};

}  // namespace bc
