#include "app/LevelSim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "account/CloudReward.h"
#include "account/InitScript.h"
#include "account/SignUpIn.h"
#include "app/CommandLine.h"
#include "app/Replay.h"
#include "board/Square.h"
#include "match/ChainSearch.h"
#include "match/Item.h"
#include "play/BoostIcon.h"
#include "play/LevelManager.h"
#include "platform/ui.h"
#include "ui/AnimationManager.h"
#include "ui/LevelsMap.h"

namespace bc {
namespace {

bool ParseCell(const std::string& text, int& col, int& row) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  try {
    size_t a = 0, b = 0;
    col = std::stoi(text.substr(0, comma), &a);
    row = std::stoi(text.substr(comma + 1), &b);
    return a == comma && b == text.size() - comma - 1;
  } catch (...) {
    return false;
  }
}

// A number small enough to become an int (colours, counts, levels) without overflow.
bool ParseNumber(const std::string& text, double& v) {
  try {
    size_t n = 0;
    v = std::stod(text, &n);
    return n == text.size() && std::isfinite(v) && std::fabs(v) <= 1e9;
  } catch (...) {
    return false;
  }
}

// A wallet command's arguments as RunCommand reads them ("gems N", "lifes N", "owned TYPE N").
bool SetupCommandValid(const std::string& line, std::string* error) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  double v;
  BoostType t;
  if (cmd == "owned") {
    if (!ParseBoostType(a, t) || !ParseNumber(b, v)) return *error = "owned needs a boost type and a number", false;
  } else if (!ParseNumber(a, v)) {
    return *error = cmd + " needs a number", false;
  }
  return true;
}

constexpr BoostType kAllBoosts[] = {BoostType::ExtraMoves, BoostType::Stripes, BoostType::ExtraTime,
                                    BoostType::Bomb,       BoostType::Colorful_bomb, BoostType::Shovel,
                                    BoostType::Energy};

}  // namespace

LevelSim::LevelSim(SimOptions options, std::function<void(const std::string&)> out)
    : options_(std::move(options)), out_(std::move(out)), botRandom_(options_.seed ^ 0x9e3779b97f4a7c15ull) {
  quiet_ = !out_;
  if (quiet_) out_ = [](const std::string&) {};
  EngineConfig config;
  config.seed = options_.seed;
  config.dataFolder = options_.dataDir;
  config.settingsFolder = options_.settingsDir;
  config.openSettings = !options_.settingsDir.empty();
  config.quietLog = true;
  config.developer = options_.developer;
  engine_ = std::make_unique<Engine>(config);
  engine_->resources().share(options_.dataSnapshot);
  if (!options_.server.empty() && engine_->folderProblem().empty()) {
    remote_ = RemoteServices::Plug(*engine_, options_.server, &serverError_);
    password_ = options_.password;
    options_.password.assign(options_.password.size(), '\0');  // kept no longer than needed
  }
  engine_->idTokens(options_.idTokens.get());
  if (options_.storeSigner) engine_->purchases().signer(options_.storeSigner);
  engine_->serviceSwitches(options_.switches);
  engine_->backend(&backend_);
  if (!options_.levelText.empty())
    engine_->resources().AddText("Levels/" + std::to_string(options_.level), options_.levelText);
  Settings& s = engine_->settings();
  if (!options_.settingsText.empty()) s.Parse(options_.settingsText, nullptr);  // checked when the replay was read
  // A recorded or replayed run keeps the device's clock in step with its frames.
  int64_t clockStart = options_.wallClockMillis;
  if (!clockStart && options_.recorder) clockStart = engine_->wallClock().NowMillis();
  if (clockStart) {
    engine_->wallClock().Freeze(WallClock::TimePoint(std::chrono::milliseconds(clockStart)));
    engine_->onLateFrame([e = engine_.get()] { e->wallClock().Advance(e->config().frameTime); });
  }
  // A player seen for the first time starts as a new profile does.
  if (!s.HasKey("Gems")) s.SetInt("Gems", 10);
  if (!s.HasKey("Lifes")) s.SetInt("Lifes", 10);
  RegisterGameScenes(*engine_, [this](bool ok, const GameScene& g, const SettingsError& err) {
    sceneOk_ = ok;
    scene_ = g.board;
    map_ = g.map;
    sceneError_ = err;
  });
  if (options_.replayStart) RestoreStart(*options_.replayStart);
  else if (!options_.account.empty() || (remote_ && options_.providerSignIn)) SignInAccount();
  if (options_.recordAttempts && !options_.recorder && !options_.replayStart) {
    attempts_ = std::make_unique<AttemptRecorder>(*engine_, options_.onAttempt);
    // Without a server the same check runs here, before the device's tree pays.
    if (!remote_) CheckWinsInProcess(*engine_, options_.dataDir);
  }
  if (ReplayRecorder* rec = options_.recorder) {
    Replay& r = rec->replay();
    r.seed = options_.seed;
    r.level = options_.level;
    r.fromMap = options_.fromMap;
    r.account = options_.account;
    r.wallClockMillis = clockStart;
    auto text = engine_->resources().LoadText("Levels/" + std::to_string(options_.level));
    r.levelText = text ? text.value() : options_.levelText;
    RecordStart();
    rec->Attach(*engine_);
  }
  engine_->LoadSceneNow("game");
  if (remote_) remote_->Settle(10);  // the profile's reads and writes with the server
}

// What the game scene starts from, after the sign-in: the stored settings, the
// signed-in player (a saved one too), that player's profile and the operators'
// flags, and the frame the start ran to.
void LevelSim::RecordStart() {
  Replay& r = options_.recorder->replay();
  r.settings = engine_->settings().Serialize();
  r.startFrame = engine_->clock().frameCount();
  CaptureCloud(*engine_, r);
}

// A replay starts where its recording's game scene did: the frames of the
// start screen run (on no scene), the cloud as it stood and the player signed in.
void LevelSim::RestoreStart(const Replay& start) {
  engine_->RunFrames(static_cast<int>(start.startFrame));
  if (auto* memory = dynamic_cast<MemoryDatabase*>(&engine_->database()))
    for (const auto& [path, value] : start.cloud) memory->Set(path, value);
  if (!start.player.userId.empty()) {
    engine_->auth().SignedIn(start.player);
    engine_->auth().Pump();  // told now, to nobody, as a saved sign-in is
  }
  engine_->database().Pump();
}

LevelSim::~LevelSim() { attempts_.reset(); }

void LevelSim::Emit(const std::string& event, const std::optional<std::string>& command) {
  if (event == "end") WaitForCloudReward();
  if (event == "end" && remote_) remote_->Settle(10);
  if (options_.recorder && event != "ready" && event != "end")
    options_.recorder->Note(engine_->clock().frameCount(), event, command.value_or(std::string()));
  if (quiet_) return;  // nobody reads the lines: the state is not written out
  out_("{\"event\":" + JsonString(event) + (command ? ",\"command\":" + JsonString(*command) : std::string()) + "," +
       State() + "}");
}

bool LevelSim::Ended() const {
  const GameState s = scene_.levelManager->gameStatus();
  return s == GameState::Win || s == GameState::GameOver;
}

void LevelSim::Frames(int n) {
  for (int i = 0; i < n; ++i) engine_->Frame();
}

bool LevelSim::AtRest() {
  LevelManager* lm = scene_.levelManager;
  if (lm->gameStatus() != GameState::Playing) return true;
  if (lm->DragBlocked() || lm->ingredientFly || lm->CheckFlowerStillFly()) return false;
  // One walk over the pieces asks what the level's own tests do (every piece
  // has fallen, every destruction has finished) and whether any is still busy;
  // all of them only read, so their order does not matter.
  for (GameObject* o : engine_->world().GameObjectsWithTag("Item")) {  // read only: no copy a frame
    const Item* it = o->GetComponent<Item>();
    if (!it || it->falling || it->destroying || it->NextType != ItemsTypes::NONE) return false;
  }
  return true;
}

void LevelSim::Settle(double maxSeconds) {
  const double end = engine_->clock().unscaledTime() + maxSeconds;
  do engine_->Frame();
  while (!AtRest() && engine_->clock().unscaledTime() < end);
  // A level that ended keeps going to its screen (the win sequence ends in Win).
  while (scene_.levelManager->gameStatus() == GameState::PreWinAnimations ||
         scene_.levelManager->gameStatus() == GameState::PreFailedBomb) {
    if (engine_->clock().unscaledTime() > end + 60) break;
    engine_->Frame();
  }
}

namespace {

// Appends what JsonString would make of the text, without a string of its own
// when nothing needs escaping (the names of states, kinds and cells).
void AppendQuoted(std::string& o, std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      o += JsonString(text);
      return;
    }
  o += '"';
  o += text;
  o += '"';
}

void AppendNumber(std::string& o, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  o.append(buf, r.ptr);
}

}  // namespace

// A state line is written after every step: built by appending, as the stream
// would print it (whole numbers in decimal, texts quoted as JSON).
std::string LevelSim::State() {
  LevelManager* lm = scene_.levelManager;
  std::string o;
  o.reserve(static_cast<size_t>(1024 + 96 * lm->maxCols * lm->maxRows));
  auto field = [&](const char* key, long long v) {
    o += key;
    AppendNumber(o, v);
  };
  o += "\"state\":";
  AppendQuoted(o, Name(lm->gameStatus()));
  field(",\"score\":", LevelManager::Score(engine()));
  field(",\"stars\":", lm->stars);
  field(",\"limit\":", lm->Limit);
  o += ",\"limitType\":";
  AppendQuoted(o, Name(lm->limitType));
  field(",\"moves\":", lm->moveID);
  o += ",\"target\":";
  AppendQuoted(o, Name(lm->target));
  field(",\"targetBlocks\":", lm->TargetBlocks());
  field(",\"targetCages\":", lm->TargetCages);
  field(",\"targetBombs\":", lm->TargetBombs);
  field(",\"bombsCollect\":", lm->bombsCollect);
  o += ",\"ingredients\":[";
  for (size_t i = 0; i < lm->ingrTarget.size(); ++i) {
    if (i) o += ',';
    AppendNumber(o, lm->ingrTarget[i]->count);
  }
  field("],\"gems\":", InitScript::Gems(engine()));
  field(",\"lifes\":", InitScript::Lifes(engine()));
  o += ",\"owned\":{";
  for (size_t i = 0; i < std::size(kAllBoosts); ++i) {
    if (i) o += ',';
    AppendQuoted(o, Name(kAllBoosts[i]));
    o += ':';
    AppendNumber(o, engine_->settings().GetInt(Name(kAllBoosts[i]), 0));
  }
  o += "},\"popups\":[";
  const std::vector<std::string> popups = OpenPopups(engine_->world());
  for (size_t i = 0; i < popups.size(); ++i) {
    if (i) o += ',';
    o += JsonString(popups[i]);
  }
  o += "],";
  o += AccountState();
  field(",\"board\":{\"cols\":", lm->maxCols);
  field(",\"rows\":", lm->maxRows);
  o += ",\"cells\":[";
  for (int r = 0; r < lm->maxRows; ++r) {
    if (r) o += ',';
    o += '[';
    for (int c = 0; c < lm->maxCols; ++c) {
      Square* s = lm->GetSquare(c, r, false);
      if (c) o += ',';
      o += "{\"type\":";
      AppendQuoted(o, s ? Name(s->type) : std::string_view("NONE"));
      field(",\"layers\":", s ? static_cast<long long>(s->block.size()) : 0);
      field(",\"cageHP\":", s ? s->cageHP : 0);
      o += ",\"item\":";
      Item* it = s && s->item ? s->item.get() : nullptr;
      if (!it) {
        o += "null";
      } else {
        field("{\"color\":", it->COLOR);
        o += ",\"kind\":";
        AppendQuoted(o, Name(it->CurrentType));
        o += ",\"next\":";
        AppendQuoted(o, Name(it->NextType));
        o += '}';
      }
      o += '}';
    }
    o += ']';
  }
  o += "]}";
  return o;
}

bool LevelSim::StartLevel(const std::vector<std::string>& preboosts) {
  Frames(1);
  LevelManager* lm = scene_.levelManager;
  InitScript* init = InitScript::Instance(engine());
  auto loadError = [&] {
    const LevelLoadError& err = lm->lastLoadError();
    out_("{\"event\":\"error\",\"message\":" + JsonString(err.message) + ",\"line\":" + std::to_string(err.line) + "}");
    return false;
  };
  init->OnLevelClicked(options_.level);
  if (!lm->lastLoadError().message.empty()) return loadError();
  GameObject* menu = engine_->world().Find("CanvasGlobal/MenuPlay");
  std::vector<BoostIcon*> buttons = menu ? menu->GetComponentsInChildren<BoostIcon>() : std::vector<BoostIcon*>{};
  for (BoostIcon* b : buttons) b->InitBoost();
  for (const std::string& entry : preboosts) {
    if (IsSetupCommand(entry)) {
      std::string error;
      setupPhase_ = true;
      RunCommand(entry, &error);  // checked when the script or replay was read
      setupPhase_ = false;
      continue;
    }
    BoostType t;
    if (!ParseBoostType(entry, t)) continue;
    for (BoostIcon* b : buttons)
      if (b->type == t) b->ActivateBoost();
  }
  if (InitScript::Lifes(engine()) < 1) {
    if (GameObject* shop = engine_->world().Find("CanvasGlobal/LiveShop")) shop->SetActive(true);
    return true;
  }
  if (menu) menu->SetActive(false);
  if (const Replay* r = options_.replayStart; r && r->levelStart) {
    // An attempt the game recorded: the clock as the game's level-start frame began, and its source.
    engine_->clock().Restore(r->levelStart->clock);
    engine_->random().Seed(r->levelStart->seed);
    if (r->wallClockMillis) engine_->wallClock().Freeze(WallClock::TimePoint(std::chrono::milliseconds(r->wallClockMillis)));
  }
  lm->gameStatus(GameState::PrepareGame);
  if (!lm->lastLoadError().message.empty()) return loadError();
  const double end = engine_->clock().unscaledTime() + 60;
  while (lm->gameStatus() != GameState::Playing && !Ended() && engine_->clock().unscaledTime() < end) Frames(1);
  return true;
}

void LevelSim::Press(int col, int row, InputEvent::Kind kind) {
  Square* s = scene_.levelManager->GetSquare(col, row, false);
  Camera* cam = Camera::main(engine_->world());
  Vector2 screen{-1000, -1000};  // off the board when the cell does not exist
  if (s && cam) {
    const Vector3 p = cam->WorldToScreenPoint(s->transform().position());
    screen = {p.x, p.y};
  }
  backend_.Add({engine_->clock().frameCount() + 1, kind, screen});
  Frames(1);
}

bool LevelSim::RunCommand(const std::string& line, std::string* error) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  LevelManager* lm = scene_.levelManager;
  // A command's direct change to the game goes into a recording as an action
  // after the frame that ran last; its input is heard by the engine's input.
  auto recordAction = [&](const std::string& text) {
    if (options_.recorder && !directOnly_ && !setupPhase_) options_.recorder->Action(engine_->clock().frameCount(), text);
  };
  auto cellArg = [&](size_t i, int& col, int& row) {
    if (i < args.size() && ParseCell(args[i], col, row)) return true;
    *error = "expected a cell as col,row";
    return false;
  };
  if (cmd == "chain") {
    if (args.empty()) return *error = "chain needs cells", false;
    std::vector<std::pair<int, int>> cells;
    for (size_t i = 0; i < args.size(); ++i) {
      int c, r;
      if (!cellArg(i, c, r)) return false;
      cells.emplace_back(c, r);
    }
    Press(cells[0].first, cells[0].second, InputEvent::Kind::PointerDown);
    for (size_t i = 1; i < cells.size(); ++i) Press(cells[i].first, cells[i].second, InputEvent::Kind::PointerMove);
    Press(cells.back().first, cells.back().second, InputEvent::Kind::PointerUp);
    ++moves_;
  } else if (cmd == "paint" || cmd == "kind") {
    int c, r;
    if (!cellArg(0, c, r) || args.size() < 2) return *error = cmd + " needs a cell and a value", false;
    Square* s = lm->GetSquare(c, r, false);
    Item* it = s && s->item ? s->item.get() : nullptr;
    if (!it) return *error = "no piece at " + args[0], false;
    if (cmd == "paint") {
      double v;
      if (!ParseNumber(args[1], v)) return *error = "expected a colour number", false;
      it->SetColor(static_cast<int>(v));
    } else {
      ItemsTypes t;
      if (!ParseItemsType(args[1], t)) return *error = "unknown kind " + args[1], false;
      it->debugType = t;
    }
    recordAction(line);
    if (directOnly_) return true;
  } else if (cmd == "boost") {
    BoostType t;
    if (args.empty() || !ParseBoostType(args[0], t)) return *error = "unknown boost", false;
    for (auto& b : lm->InGameBoosts)
      if (b && b->type == t) b->ActivateBoost();
    recordAction("boost " + args[0]);
    if (directOnly_) return true;
    if (args.size() > 1) {
      int c, r;
      if (!cellArg(1, c, r)) return false;
      Press(c, r, InputEvent::Kind::PointerDown);
      Press(c, r, InputEvent::Kind::PointerUp);
    }
  } else if (cmd == "preboost") {
    return true;  // applied before the level started
  } else if (cmd == "wait") {
    double s;
    if (args.empty() || !ParseNumber(args[0], s) || s < 0) return *error = "wait needs seconds", false;
    engine_->RunSeconds(s);
    return true;
  } else if (cmd == "key") {
    const Key k = args.empty() ? Key::None : KeyFromName(args[0]);
    if (k == Key::None) return *error = "unknown key", false;
    backend_.Add({engine_->clock().frameCount() + 1, InputEvent::Kind::KeyDown, {}, k});
    backend_.Add({engine_->clock().frameCount() + 2, InputEvent::Kind::KeyUp, {}, k});
    Frames(2);
  } else if (cmd == "gems" || cmd == "lifes") {
    double v;
    if (args.empty() || !ParseNumber(args[0], v)) return *error = cmd + " needs a number", false;
    if (InitScript* is = InitScript::Instance(engine())) {
      if (cmd == "gems") is->SetGems(static_cast<int>(v));
      else {
        InitScript::Lifes(engine()) = static_cast<int>(v);
        engine_->settings().SetInt("Lifes", InitScript::Lifes(engine()));
      }
    }
    recordAction(line);
    return true;
  } else if (cmd == "tap") {
    if (args.size() != 1) return *error = "tap needs a scene path", false;
    return Tap(args[0], error);
  } else if (cmd == "select") {
    double v;
    if (args.size() != 1 || !ParseNumber(args[0], v)) return *error = "select needs a level number", false;
    return SelectMarker(static_cast<int>(v), error);
  } else if (cmd == "owned") {
    BoostType t;
    double v;
    if (args.size() < 2 || !ParseBoostType(args[0], t) || !ParseNumber(args[1], v))
      return *error = "owned needs a boost type and a number", false;
    engine_->settings().SetInt(Name(t), static_cast<int>(v));
    recordAction(line);
    return true;
  } else {
    *error = "unknown command \"" + cmd + "\"";
    return false;
  }
  Settle();
  return true;
}

bool LevelSim::ApplyAction(const std::string& line, std::string* error) {
  if (!IsReplayAction(line)) return *error = "not an action: " + line, false;
  directOnly_ = true;
  const bool ok = RunCommand(line, error);
  directOnly_ = false;
  return ok;
}

bool LevelSim::Tap(const std::string& path, std::string* error) {
  if (!engine_->ui().ClickPath(path)) return *error = "no button to tap at " + path, false;
  if (options_.recorder && !directOnly_) options_.recorder->Action(engine_->clock().frameCount(), "tap " + path);
  if (directOnly_) return true;
  AfterTap();
  return true;
}

bool LevelSim::SelectMarker(int level, std::string* error) {
  GameObject* marker = map_ ? map_->Marker(level) : nullptr;
  if (!marker || !marker->activeInHierarchy()) return *error = "no level marker " + std::to_string(level) + " on the map", false;
  map_->CenterOn(level);
  if (options_.recorder && !directOnly_)
    options_.recorder->Action(engine_->clock().frameCount(), "select " + std::to_string(level));
  if (directOnly_) return true;
  Camera* cam = Camera::main(engine_->world());
  if (!cam) return *error = "no camera", false;
  const Vector3 p = cam->WorldToScreenPoint(map_->MarkerPosition(level));
  backend_.Add({engine_->clock().frameCount() + 1, InputEvent::Kind::PointerDown, {p.x, p.y}});
  backend_.Add({engine_->clock().frameCount() + 2, InputEvent::Kind::PointerUp, {p.x, p.y}});
  Frames(2);
  AfterTap();
  return true;
}

// Lets popups open or close and a level that was started come to play.
void LevelSim::AfterTap() {
  engine_->RunSeconds(0.5);
  LevelManager* lm = scene_.levelManager;
  const double end = engine_->clock().unscaledTime() + 60;
  auto starting = [&] {
    const GameState s = lm->gameStatus();
    return s == GameState::PrepareGame || s == GameState::WaitForPopup || s == GameState::PrepareBoosts;
  };
  while (starting() && engine_->clock().unscaledTime() < end) Frames(1);
}

std::string LevelSim::BotMove(bool greedy) { return BotChain(*scene_.levelManager, greedy, &botRandom_); }

std::vector<std::pair<int, int>> LevelSim::BotChainCells(bool greedy) {
  std::vector<std::pair<int, int>> cells;
  const std::string move = BotMove(greedy);
  if (move.rfind("chain ", 0) != 0) return cells;
  for (size_t at = move.find(' '); at != std::string::npos; at = move.find(' ', at + 1)) {
    int c = 0, r = 0;
    if (std::sscanf(move.c_str() + at + 1, "%d,%d", &c, &r) == 2) cells.emplace_back(c, r);
  }
  return cells;
}

std::string BotChain(LevelManager& lm, bool greedy, Random* shuffle) {
  const ChainBoard board(lm);
  auto pieceAt = [&](int c, int r) -> Item* {
    Square* s = lm.GetSquare(c, r, false);
    return s && s->item && !s->item->destroying ? s->item.get() : nullptr;
  };
  auto counts = [&](int c, int r) {
    Square* s = lm.GetSquare(c, r, false);
    Item* it = pieceAt(c, r);
    int v = 0;
    if (s && (s->type == SquareTypes::BLOCK || s->type == SquareTypes::WIREBLOCK)) ++v;
    if (it && lm.target == Target::ITEMS)
      for (size_t k = 0; k < lm.collectItems.size() && k < lm.ingrTarget.size(); ++k)
        if (static_cast<int>(lm.collectItems[k]) == it->COLOR + 1 && lm.ingrTarget[k]->count > 0) ++v;
    if (it && it->CurrentType == ItemsTypes::BOMB) v += 2;
    for (auto [dc, dr] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}})
      if (Square* n = lm.GetSquare(c + dc, r + dr, false); n && n->IsHaveDestroybleObstacle()) ++v;
    return v;
  };
  // What each piece is worth for the goal; the random bot counts only the chain's length.
  ChainWeights weights;
  if (greedy) {
    weights.worth.assign(static_cast<size_t>(board.size()), 0);
    for (int r = 0; r < board.rows(); ++r)
      for (int c = 0; c < board.cols(); ++c)
        if (board.at(c, r).chain >= 0) weights.worth[static_cast<size_t>(board.Index(c, r))] = counts(c, r);
  }
  std::vector<int> starts = ChainStarts(board);
  if (!greedy && shuffle) {
    // The random bot tries starts in a random order and takes the first chain of three it finds.
    for (size_t i = starts.size(); i > 1; --i)
      std::swap(starts[i - 1], starts[static_cast<size_t>(shuffle->Int(0, static_cast<int>(i) - 1))]);
  }
  ChainValue value;
  value.perWorth = greedy ? 3 : 0;
  std::vector<std::pair<int, int>> best = BestChain(board, starts, weights, value, greedy ? 1500 : 200, !greedy);
  if (best.empty()) return {};
  if (!greedy) best.resize(3);
  std::string cmd = "chain";
  for (auto [c, r] : best) cmd += " " + std::to_string(c) + "," + std::to_string(r);
  return cmd;
}

int LevelSim::Run(const std::string& script) {
  std::vector<std::string> lines, preboosts;
  std::vector<int> lineNumbers;
  std::vector<bool> startEntry;  // run before the level started; its step only reports
  std::istringstream in(script);
  bool seenChain = false;
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line.erase(0, first);
    if (line.starts_with("chain")) seenChain = true;
    // Before the first chain, pre-level boosts and wallet commands set up the level's
    // start, in script order ("owned Stripes 1" then "preboost Stripes").
    bool start = false;
    if (line.starts_with("preboost") && !seenChain) {
      std::istringstream ls(line);
      std::string cmd, type;
      ls >> cmd >> type;
      preboosts.push_back(type);
    } else if (IsSetupCommand(line) && !seenChain && !options_.fromMap) {
      std::string error;
      if (!SetupCommandValid(line, &error)) {
        out_("{\"event\":\"error\",\"message\":" + JsonString(error) + ",\"line\":" + std::to_string(lineNo) + "}");
        return 2;
      }
      preboosts.push_back(line);
      start = true;
    }
    lines.push_back(line);
    startEntry.push_back(start);
    lineNumbers.push_back(lineNo);
  }
  if (!sceneOk_) {
    out_("{\"event\":\"error\",\"message\":" + JsonString(sceneError_.Text()) + ",\"line\":" + std::to_string(sceneError_.line) +
         "}");
    return 2;
  }
  if (!accountError_.empty()) {
    out_("{\"event\":\"error\",\"message\":" + JsonString(accountError_) + ",\"line\":0}");
    return 2;
  }
  // Runs the script's commands in order; false (after an error line) at a bad one.
  auto play = [&](const std::function<bool()>& goOn) {
    for (size_t i = 0; i < lines.size() && goOn(); ++i) {
      std::string error;
      if (!startEntry[i] && !RunCommand(lines[i], &error)) {
        out_("{\"event\":\"error\",\"message\":" + JsonString(error) + ",\"line\":" + std::to_string(lineNumbers[i]) + "}");
        return false;
      }
      Emit("step", lines[i]);
    }
    return true;
  };
  if (options_.fromMap) {
    Frames(1);
    Emit("ready");
    if (!play([] { return true; })) return 2;
    Emit("end");
    return 0;
  }
  if (options_.recorder) options_.recorder->replay().preboosts = preboosts;
  if (!StartLevel(preboosts)) return 2;
  LevelManager* lm = scene_.levelManager;
  if (lm->gameStatus() != GameState::Playing && !Ended()) {
    Emit("end");
    return 0;
  }
  Emit("ready");
  auto limitReached = [&] { return options_.maxMoves >= 0 && moves_ >= options_.maxMoves; };
  if (!options_.bot.empty()) {
    // A board that never offers a chain (a single cell, only holes) would keep the bot
    // waiting for ever: the game ends after this long without one.
    constexpr double kNoChainSeconds = 120;
    double lastChain = engine_->clock().unscaledTime();
    while (!Ended() && !limitReached()) {
      if (engine_->clock().unscaledTime() - lastChain > kNoChainSeconds) break;
      Settle();
      if (lm->gameStatus() != GameState::Playing) {
        if (!Ended()) Frames(30);
        if (!Ended() && lm->gameStatus() != GameState::Playing && lm->gameStatus() != GameState::RegenLevel) break;
        continue;
      }
      const std::string move = options_.botMove ? options_.botMove(*lm) : BotMove(options_.bot == "greedy");
      if (move.empty()) {
        engine_->RunSeconds(1);  // no chain: the board is regenerated soon
        continue;
      }
      std::string error;
      RunCommand(move, &error);
      lastChain = engine_->clock().unscaledTime();
      Emit("step", move);
    }
  } else if (!play([&] { return !Ended() && !limitReached(); })) {
    return 2;
  }
  Emit("end");
  return 0;
}

// Signs the local account in on the start screen, as a player would, and lets
// the import of its cloud profile into the stored settings finish; the game
// scene then creates the profile when it is new.
void LevelSim::SignInAccount() {
  Engine& e = *engine_;
  SignUpIn* screen = e.LoadSceneNow("main") ? e.world().FindObjectOfType<SignUpIn>(true) : nullptr;
  if (!screen) {
    accountError_ = "the start screen has no sign-in";
    return;
  }
  e.Frame();
  auto answer = std::make_shared<std::optional<std::string>>();
  const std::string& email = options_.account;
  // A game server's account signs in with its password (sent, then forgotten),
  // or, without an account, with the token source's ID token.
  if (email.empty())
    screen->ProviderSignIn("Google", [answer](const std::string& why) { *answer = why; });
  else
    screen->SignInLocal(email, remote_ ? password_ : email.substr(0, email.find('@')), "Google",
                        [answer](const std::string& why) { *answer = why; });
  password_.assign(password_.size(), '\0');
  password_.clear();
  for (int i = 0; i < 60 && !*answer; ++i) e.Frame();
  if (remote_)
    for (int i = 0; i < 20000 && !*answer; ++i) {
      e.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  if (!*answer || !(*answer)->empty()) {
    accountError_ = (email.empty() ? std::string("the ID token") : "account " + email) +
                    " cannot sign in: " + (*answer ? **answer : std::string("no answer"));
    return;
  }
  e.RunFrames(10);  // the profile's reads answer a frame or two later
  if (remote_) remote_->Settle(10);
}

// With a player signed in, the end of a won level waits for its cloud reward.
void LevelSim::WaitForCloudReward() {
  if (!engine_->auth().currentUser()) return;  // signed in here, or by a saved sign-in
  for (int i = 0; i < 600 && CloudRewardRunning(*engine_); ++i) engine_->Frame();
}

std::string LevelSim::AccountState() {
  std::optional<int> qor;
  DbSnapshot requests;
  if (const auto& user = engine_->auth().currentUser()) {
    const std::string path = "p/" + user->userId + "/qor";
    Database& db = engine_->database();
    if (auto* ruled = dynamic_cast<RuledDatabase*>(&db)) requests = ruled->Get("p/" + user->userId + "/t");
    else if (auto* memory = dynamic_cast<MemoryDatabase*>(&db)) requests = memory->Peek("p/" + user->userId + "/t");
    if (auto* remote = dynamic_cast<RemoteDatabase*>(&db)) requests = remote->Peek("p/" + user->userId + "/t");
    if (auto* remote = dynamic_cast<RemoteDatabase*>(&db)) {
      qor = CloudInt(remote->Peek(path));
    } else if (auto* file = dynamic_cast<SqliteDatabase*>(&db)) {
      qor = CloudInt(file->Get(path));
    } else if (auto* memory = dynamic_cast<MemoryDatabase*>(&db)) {
      if (const auto v = memory->Get(path)) {
        if (const int64_t* n = std::get_if<int64_t>(&*v)) qor = CloudInt(std::to_string(*n));
        else if (const std::string* t = std::get_if<std::string>(&*v)) qor = CloudInt(*t);
      }
    }
  }
  const InitScript* is = InitScript::Instance(engine());
  const LevelManager* lm = scene_.levelManager;
  std::ostringstream o;
  o << "\"qor\":" << (qor ? std::to_string(*qor) : "null")
    << ",\"qorScore\":" << JsonString(lm && lm->QorScore ? lm->QorScore->text : std::string())
    << ",\"canWithdraw\":" << (is && is->canWithdraw ? "true" : "false")
    << ",\"vip\":" << JsonString(is ? is->isVip : std::string());
  // The player's withdrawal requests and how each stands, oldest first.
  o << ",\"withdrawals\":[";
  for (size_t i = 0; i < requests.children.size(); ++i) {
    const DbChild& r = requests.children[i];
    o << (i ? "," : "") << "{\"id\":" << JsonString(r.key);
    for (const auto& [field, value] : r.fields) o << "," << JsonString(field) << ":" << JsonString(value);
    o << "}";
  }
  o << "]";
  return o.str();
}

}  // namespace bc
