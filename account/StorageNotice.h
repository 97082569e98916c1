// A line at the top of the screen while the player's progress cannot be read
// or saved on this device (a full disk, no access): the game goes on, tries
// again every few seconds, and says so until it works.
#pragma once

#include "platform/render.h"
#include "platform/scene.h"

namespace bc {

class StorageNotice : public Component {
 public:
  Ref<Text> line;

  unsigned Phases() const override { return kUpdate; }
  void Update() override;
};

// The notice on its own canvas above everything else of the scene.
StorageNotice* AddStorageNotice(World& w);

}  // namespace bc
