/*
 * Polls the store each update and touches the dialog only when its visibility must change, so the
 * texts are filled in as it opens.
 */
#include "scenes/StoreDialog.h"

#include "platform/engine.h"
#include "platform/purchases.h"

namespace bc {

void StoreDialog::Update() {
  if (!dialog) return;
  const auto asking = engine().purchases().asking();
  if (asking && !dialog->activeSelf()) {
    if (title) title->text = asking->title;
    if (price) price->text = asking->price;
    dialog->SetActive(true);
  } else if (!asking && dialog->activeSelf()) {
    dialog->SetActive(false);
  }
}

void StoreDialog::Answer(bool buy) {
  engine().purchases().Answer(buy);
  // Hides it at once, without waiting for Update.
  if (dialog) dialog->SetActive(false);
}

}  // namespace bc
