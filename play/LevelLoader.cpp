// The level controller's loading: which level, its text, and keeping the definition
// that ParseLevel (board/LevelDef.cpp) reads from it.
#include "platform/engine.h"
#include "play/LevelManager.h"
#include "play/Wallet.h"

namespace bc {

bool LevelManager::FailLoad(int line, std::string message) {
  loadError_ = {line, std::move(message)};
  engine().log().Error("level " + std::to_string(currentLevel) +
                       (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + loadError_.message);
  return false;
}

void LevelManager::ShowLevelLoadError() {
  GameObject* canvas = world().Find("CanvasGlobal");
  GameObject* dialog = canvas ? canvas->Find("DialogLevelError") : nullptr;
  if (!dialog) return;
  if (GameObject* line = dialog->Find("Image/Text"))
    if (auto* text = line->GetComponent<Text>())
      text->text = "Level " + std::to_string(currentLevel) + " could not be loaded. Please update the game.";
  dialog->SetActive(true);
}

bool LevelManager::LoadLevel() {
  int level = engine().settings().GetInt("OpenLevel", 0);
  if (level == 0) level = 1;
  currentLevel = level;
  const bool ok = LoadDataFromLocal(currentLevel);
  NumIngredients = static_cast<int>(ingrTarget.size());
  return ok;
}

bool LevelManager::LoadDataFromLocal(int level) {
  auto text = engine().resources().LoadText("Levels/" + std::to_string(level));
  if (!text) return FailLoad(0, text.error());
  return ProcessGameDataFromString(text.value());
}

bool LevelManager::ProcessGameDataFromString(const std::string& mapText) {
  loadError_ = {};
  const std::vector<IngredientRef> empty;
  const std::vector<IngredientRef>& catalogue = Wallet::Of(engine()) ? Wallet::Of(engine())->ingredientCatalogue() : empty;
  LevelParse parsed = ParseLevel(mapText, def_, catalogue.size());
  def_ = std::move(parsed.def);
  if (parsed.resized) squaresArray.assign(static_cast<size_t>(maxCols * maxRows), nullptr);

  // Collection targets: in a collect goal each is the catalogue's entry itself, so
  // what the level writes into it stays on the catalogue (counts, then names in the
  // order read, as an earlier naming changes what a later one copies).
  ingrTarget.clear();
  for (const IngredientTarget& t : def_.ingredients) {
    IngredientRef entry =
        t.entry >= 0 ? catalogue[static_cast<size_t>(t.entry)] : std::make_shared<CollectedIngredients>();
    entry->count = t.count;
    ingrTarget.push_back(std::move(entry));
  }
  for (const IngredientNaming& n : def_.namings) {
    const IngredientRef& c = catalogue[static_cast<size_t>(n.entry)];
    CollectedIngredients& t = *ingrTarget[static_cast<size_t>(n.target)];
    t.check = true;
    t.name = c->name;
    t.sprite = c->sprite;
  }

  for (int i = 0; i < parsed.bombLines; ++i) engine().log().Info("load bomb");
  if (parsed.error) return FailLoad(parsed.error->line, std::move(parsed.error->message));
  return true;
}

}  // namespace bc
