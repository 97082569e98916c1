// The token reward of a won level, and what the journey's grants share.
#pragma once

#include <string>

#include "platform/database.h"
#include "platform/payments.h"
#include "platform/render.h"

namespace bc {

class Engine;
class Settings;

// Whether the cloud reward of a won level of this game is still being worked
// out: from the win until its transaction has answered.
bool CloudRewardRunning(Engine& e);

// Pays a won level's new stars as one transaction of the signed-in player's
// profile: the level's stars, the balance and the total stars change together,
// at the rate the profile's premium flag says. shown (may be null) gets the
// reward line. Once stored, "digitNum" is the journey's stars as the cloud
// holds them, and the reward noted as due is cleared.
void StartCloudReward(Engine& e, int level, int stars, Ref<Text> shown);
// Notes the win's reward as due in the stored settings (not saved: the win's
// own save of the stars writes it), so a reward a kill cut short is paid at
// the next start. Only for a signed-in player, whose id it carries.
void NoteRewardDue(Engine& e, Settings& s, int level, int stars);
// Keeps the won level's recording with the reward noted as due (beside the
// stored settings), so the due reward is claimed with it after a kill: with
// the check of recordings on, a win without its recording pays nothing.
void KeepRecordingForReward(Engine& e, int level, const std::string& recording);
// Starts the reward noted as due for this player, if any, with its kept recording.
void PayRewardDue(Engine& e);

// A journey cleared on this device: no stars on levels 1 to 100, "digitNum" 0,
// no reward due; saved.
bool ClearJourney(Engine& e);

}  // namespace bc
