// The keyboard hook library. While hooked it keeps the command keys away from the focused
// application by grabbing them and reports every key the user presses to the receiver window as
// a client message. It sees the presses, auto-repeats included, through the RECORD extension, and
// tells the program's own typing apart by the XTest requests of the program's own connection (the
// one that owns the receiver window) that come before it. It has its own connections and a worker
// thread, and no Qt.
#include "platform/x11/X11KeyReport.h"

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
// xcb's XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#define KQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Keyquill::KeyReportAtomName;
using Keyquill::KeyReportMaxBytes;

constexpr uint8_t CoreKeyPress = 2, CoreKeyRelease = 3;
constexpr uint8_t XTestFakeInputMinor = 2;
constexpr uint8_t RecordFromServer = 0, RecordFromClient = 1;

// The names of the keys that act on the list instead of the application.
const char* CommandName(xkb_keysym_t ASym)
{
  switch (ASym) {
  case XKB_KEY_Return:
  case XKB_KEY_KP_Enter:
    return "[ENTER]";
  case XKB_KEY_Escape:
    return "[ESC]";
  case XKB_KEY_Up:
  case XKB_KEY_KP_Up:
    return "[UP]";
  case XKB_KEY_Down:
  case XKB_KEY_KP_Down:
    return "[DOWN]";
  case XKB_KEY_Home:
  case XKB_KEY_KP_Home:
    return "[HOME]";
  case XKB_KEY_End:
  case XKB_KEY_KP_End:
    return "[END]";
  case XKB_KEY_Left:
  case XKB_KEY_KP_Left:
    return "[LEFT]";
  case XKB_KEY_Right:
  case XKB_KEY_KP_Right:
    return "[RIGHT]";
  case XKB_KEY_Prior:
  case XKB_KEY_KP_Prior:
    return "[PGUP]";
  case XKB_KEY_Next:
  case XKB_KEY_KP_Next:
    return "[PGDN]";
  default:
    return nullptr;
  }
}

bool IsKeypadCommand(xkb_keysym_t ASym)
{
  return ASym >= XKB_KEY_KP_Home && ASym <= XKB_KEY_KP_End;
}

void AppendUtf8(std::string& AOut, uint32_t AChar)
{
  if (AChar < 0x80) {
    AOut += char(AChar);
  } else if (AChar < 0x800) {
    AOut += char(0xC0 | (AChar >> 6));
    AOut += char(0x80 | (AChar & 0x3F));
  } else if (AChar < 0x10000) {
    AOut += char(0xE0 | (AChar >> 12));
    AOut += char(0x80 | ((AChar >> 6) & 0x3F));
    AOut += char(0x80 | (AChar & 0x3F));
  } else {
    AOut += char(0xF0 | (AChar >> 18));
    AOut += char(0x80 | ((AChar >> 12) & 0x3F));
    AOut += char(0x80 | ((AChar >> 6) & 0x3F));
    AOut += char(0x80 | (AChar & 0x3F));
  }
}

// The compose sequences of the user's locale, as applications read dead keys and the Compose key;
// loaded once per process.
std::mutex GComposeLock;
xkb_context* GComposeContext = nullptr;
xkb_compose_table* GComposeTable = nullptr;

xkb_compose_table* ComposeTable()
{
  std::lock_guard<std::mutex> guard(GComposeLock);
  if (!GComposeContext) {
    GComposeContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      locale = getenv(name);
      if (locale && *locale) break;
    }
    if (!locale || !*locale) locale = "C";
    if (GComposeContext)
      GComposeTable =
          xkb_compose_table_new_from_locale(GComposeContext, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  return GComposeTable;
}

void FreeComposeTable()
{
  std::lock_guard<std::mutex> guard(GComposeLock);
  if (GComposeTable) xkb_compose_table_unref(GComposeTable);
  if (GComposeContext) xkb_context_unref(GComposeContext);
  GComposeTable = nullptr;
  GComposeContext = nullptr;
}

bool IsTextChar(uint32_t AChar)
{
  return AChar >= 0x20 && AChar != 0x7F && !(AChar >= 0x80 && AChar < 0xA0) && AChar <= 0x10FFFF &&
         !(AChar >= 0xD800 && AChar < 0xE000);
}

// Waits until the server has handled everything sent before.
void Sync(xcb_connection_t* AConnection)
{
  free(xcb_get_input_focus_reply(AConnection, xcb_get_input_focus(AConnection), nullptr));
}

class THook
{
public:
  ~THook() { Close(); }

  bool Open(uint64_t AReceiver);
  void Close();
  void SetAllowBackspace(bool AAllow);

private:
  // Keycode -> the modifier combinations it is grabbed with.
  using TGrabs = std::map<xcb_keycode_t, std::set<uint32_t>>;

  bool SetupInput();
  bool SetupRecord();
  bool LoadKeymap();
  TGrabs WantedGrabs() const;
  void ApplyGrabs(const TGrabs& AWanted);
  void UngrabAll();
  bool IsGrabbed(xcb_keycode_t AKeycode, uint32_t AMods) const;
  std::set<uint32_t> LockVariants(bool AWithNumLock, bool AWithShift) const;
  void Run();
  bool HandleEvent(xcb_generic_event_t* AEvent);
  void HandleRecord(xcb_record_enable_context_reply_t* AReply);
  void FakeInput(const uint8_t* ARequest);
  void KeyPressed(xcb_keycode_t AKeycode, uint16_t AState);
  void Report(const std::string& AName);

  xcb_connection_t* FConnection = nullptr;
  xcb_connection_t* FData = nullptr; // RECORD sends what it records on a connection of its own
  xcb_record_context_t FContext = 0;
  unsigned FRecordSequence = 0;
  xcb_window_t FRoot = 0;
  xcb_window_t FReceiver = 0;
  uint32_t FOwnClient = 0; // the resource id base of the connection that owns the receiver
  xcb_atom_t FReportAtom = 0;
  uint8_t FInputFirstEvent = 0;
  uint8_t FXTestOpcode = 0;
  uint8_t FXkbEvent = 0;
  int32_t FCoreKeyboard = -1;
  xkb_context* FXkb = nullptr;
  xkb_keymap* FKeymap = nullptr;
  xkb_state* FState = nullptr; // scratch: set from each recorded press's own modifiers and group
  uint32_t FNumLockMask = 0;
  uint32_t FShortcutMask = 0; // Ctrl, Alt, Super: with one of them held a key is no text
  xkb_compose_state* FCompose = nullptr;
  std::map<xcb_keycode_t, int> FInjectedPending; // presses asked of XTest, not yet seen
  std::set<xcb_keycode_t> FInjectedHeld;         // keys held down through XTest (they repeat too)
  TGrabs FGrabbed;
  bool FAllowBackspace = false;

  std::mutex FLock; // the worker's state against SetAllowBackspace from the caller's thread
  std::thread FWorker;
  int FWake[2] = {-1, -1};
  std::atomic<bool> FStop{false};
};

bool THook::Open(uint64_t AReceiver)
{
  int screen = 0;
  FConnection = xcb_connect(nullptr, &screen);
  FData = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(FConnection) || xcb_connection_has_error(FData)) {
    Close();
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
  for (int i = 0; i < screen && it.rem; ++i)
    xcb_screen_next(&it);
  if (!it.rem) {
    Close();
    return false;
  }
  FRoot = it.data->root;
  FReceiver = xcb_window_t(AReceiver);
  // Every resource a client creates carries its connection's id base in the bits outside the mask.
  FOwnClient = FReceiver & ~xcb_get_setup(FConnection)->resource_id_mask;
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      FConnection, xcb_intern_atom(FConnection, 0, uint16_t(strlen(KeyReportAtomName)), KeyReportAtomName),
      nullptr);
  if (atom) {
    FReportAtom = atom->atom;
    free(atom);
  }
  if (!FReportAtom || !SetupInput() || !LoadKeymap() || pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Close();
    return false;
  }
  if (xkb_compose_table* table = ComposeTable())
    FCompose = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  FAllowBackspace = false;
  ApplyGrabs(WantedGrabs());
  if (!SetupRecord()) {
    Close();
    return false;
  }
  FStop = false;
  FWorker = std::thread([this] { Run(); });
  return true;
}

void THook::Close()
{
  if (FWorker.joinable()) {
    FStop = true;
    if (write(FWake[1], "x", 1) < 0) {
      // The worker also wakes on its poll timeout.
    }
    FWorker.join();
  }
  if (FConnection && !xcb_connection_has_error(FConnection)) {
    // Closing the connections would drop the grabs and the recording as well; saying so first
    // makes the server act on it before anything else comes.
    UngrabAll();
    if (FContext) {
      xcb_record_disable_context(FConnection, FContext);
      xcb_record_free_context(FConnection, FContext);
    }
    Sync(FConnection);
  }
  if (FData) xcb_disconnect(FData);
  if (FConnection) xcb_disconnect(FConnection);
  FData = nullptr;
  FConnection = nullptr;
  FContext = 0;
  for (int& fd : FWake)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  if (FCompose) xkb_compose_state_unref(FCompose);
  if (FState) xkb_state_unref(FState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  if (FXkb) xkb_context_unref(FXkb);
  FCompose = nullptr;
  FState = nullptr;
  FKeymap = nullptr;
  FXkb = nullptr;
  FGrabbed.clear();
  FInjectedPending.clear();
  FInjectedHeld.clear();
}

bool THook::SetupInput()
{
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(FConnection, &xcb_input_id);
  const xcb_query_extension_reply_t* record = xcb_get_extension_data(FConnection, &xcb_record_id);
  if (!input || !input->present || !record || !record->present) return false;
  FInputFirstEvent = input->first_event;
  xcb_query_extension_reply_t* test =
      xcb_query_extension_reply(FConnection, xcb_query_extension(FConnection, 5, "XTEST"), nullptr);
  if (test && test->present) FXTestOpcode = test->major_opcode;
  free(test);
  xcb_input_xi_query_version_reply_t* version =
      xcb_input_xi_query_version_reply(FConnection, xcb_input_xi_query_version(FConnection, 2, 2), nullptr);
  const bool ok = version && version->major_version >= 2;
  free(version);
  if (!ok) return false;

  uint8_t xkbError = 0;
  if (!xkb_x11_setup_xkb_extension(FConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &FXkbEvent,
                                   &xkbError))
    return false;
  FCoreKeyboard = xkb_x11_get_core_keyboard_device_id(FConnection);
  if (FCoreKeyboard < 0) return false;
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
  const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                            XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                            XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                            XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  xcb_xkb_select_events_details_t details = {};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  xcb_generic_error_t* error = xcb_request_check(
      FConnection, xcb_xkb_select_events_aux_checked(FConnection, uint16_t(FCoreKeyboard), events, 0, 0,
                                                     mapParts, mapParts, &details));
  if (error) {
    free(error);
    return false;
  }
  FXkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  return FXkb != nullptr && FXTestOpcode != 0;
}

bool THook::SetupRecord()
{
  FContext = xcb_generate_id(FConnection);
  xcb_record_range_t ranges[2] = {};
  ranges[0].device_events.first = CoreKeyPress;
  ranges[0].device_events.last = CoreKeyPress;
  ranges[1].ext_requests.major.first = FXTestOpcode;
  ranges[1].ext_requests.major.last = FXTestOpcode;
  ranges[1].ext_requests.minor.first = XTestFakeInputMinor;
  ranges[1].ext_requests.minor.last = XTestFakeInputMinor;
  const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
  xcb_generic_error_t* error = xcb_request_check(
      FConnection, xcb_record_create_context_checked(FConnection, FContext, 0, 1, 2, &clients, ranges));
  if (error) {
    free(error);
    FContext = 0;
    return false;
  }
  FRecordSequence = xcb_record_enable_context(FData, FContext).sequence;
  xcb_flush(FData);
  // The first reply says recording has begun: keys pressed after HookKeys returns are seen.
  xcb_record_enable_context_reply_t* start =
      xcb_record_enable_context_reply(FData, {FRecordSequence}, nullptr);
  const bool ok = start != nullptr;
  if (start) HandleRecord(start);
  free(start);
  return ok;
}

bool THook::LoadKeymap()
{
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(FXkb, FConnection, FCoreKeyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return false;
  }
  if (FState) xkb_state_unref(FState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  FKeymap = keymap;
  FState = state;

  // The core modifier map says which real modifiers Num Lock, Alt and Super set.
  FNumLockMask = 0;
  FShortcutMask = XCB_MOD_MASK_CONTROL;
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(FConnection, xcb_get_modifier_mapping(FConnection), nullptr);
  if (!reply) return true;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
  const int perMod = reply->keycodes_per_modifier;
  for (int mod = 0; mod < 8; ++mod)
    for (int i = 0; i < perMod; ++i) {
      const xcb_keycode_t kc = codes[mod * perMod + i];
      if (!kc) continue;
      const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(FKeymap, kc);
      for (xkb_layout_index_t l = 0; l < layouts; ++l) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(FKeymap, kc, l, 0, &syms);
        for (int s = 0; s < n; ++s) {
          switch (syms[s]) {
          case XKB_KEY_Num_Lock:
            FNumLockMask |= 1u << mod;
            break;
          case XKB_KEY_Alt_L:
          case XKB_KEY_Alt_R:
          case XKB_KEY_Meta_L:
          case XKB_KEY_Meta_R:
          case XKB_KEY_Super_L:
          case XKB_KEY_Super_R:
          case XKB_KEY_Hyper_L:
          case XKB_KEY_Hyper_R:
            FShortcutMask |= 1u << mod;
            break;
          default:
            break;
          }
        }
      }
    }
  free(reply);
  return true;
}

std::set<uint32_t> THook::LockVariants(bool AWithNumLock, bool AWithShift) const
{
  const uint32_t numLock = AWithNumLock ? FNumLockMask : 0;
  std::set<uint32_t> variants;
  for (uint32_t shift : {0u, uint32_t(XCB_MOD_MASK_SHIFT)}) {
    if (shift && !AWithShift) continue;
    variants.insert(shift);
    variants.insert(shift | XCB_MOD_MASK_LOCK);
    if (numLock) {
      variants.insert(shift | numLock);
      variants.insert(shift | numLock | XCB_MOD_MASK_LOCK);
    }
  }
  return variants;
}

THook::TGrabs THook::WantedGrabs() const
{
  TGrabs wanted;
  const std::set<uint32_t> main = LockVariants(true, true);
  // Keypad keys are commands only while Num Lock is off; with it they type digits.
  const std::set<uint32_t> keypad = LockVariants(false, false);
  const xkb_keycode_t first = xkb_keymap_min_keycode(FKeymap), last = xkb_keymap_max_keycode(FKeymap);
  for (xkb_keycode_t kc = first; kc <= last && kc <= 255; ++kc) {
    bool command = false, keypadKey = false;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(FKeymap, kc);
    for (xkb_layout_index_t l = 0; l < layouts; ++l) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(FKeymap, kc, l, 0, &syms);
      for (int s = 0; s < n; ++s)
        if (CommandName(syms[s])) {
          command = true;
          keypadKey = keypadKey || IsKeypadCommand(syms[s]);
        }
    }
    if (command) {
      wanted[xcb_keycode_t(kc)] = keypadKey ? keypad : main;
      continue;
    }
    if (FAllowBackspace) continue;
    const xkb_keysym_t* syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(FKeymap, kc, 0, 0, &syms);
    if (n == 1 && syms[0] == XKB_KEY_BackSpace) wanted[xcb_keycode_t(kc)] = main;
  }
  return wanted;
}

void THook::ApplyGrabs(const TGrabs& AWanted)
{
  // The new combinations are taken before the old ones go, so no key is free in between; and a
  // keymap that leaves the keys where they were changes nothing at all.
  const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
  std::vector<std::pair<xcb_keycode_t, xcb_input_xi_passive_grab_device_cookie_t>> requests;
  for (const auto& [keycode, wanted] : AWanted) {
    const auto held = FGrabbed.find(keycode);
    std::vector<uint32_t> missing;
    for (uint32_t mods : wanted)
      if (held == FGrabbed.end() || !held->second.count(mods)) missing.push_back(mods);
    if (missing.empty()) continue;
    requests.emplace_back(
        keycode, xcb_input_xi_passive_grab_device(FConnection, XCB_CURRENT_TIME, FRoot, XCB_NONE, keycode,
                                                  XCB_INPUT_DEVICE_ALL_MASTER, uint16_t(missing.size()), 1,
                                                  XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                                  XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, missing.data()));
  }
  for (const auto& [keycode, cookie] : requests) {
    xcb_input_xi_passive_grab_device_reply_t* reply =
        xcb_input_xi_passive_grab_device_reply(FConnection, cookie, nullptr);
    // The reply lists the combinations another client holds; those keys pass through.
    if (!reply || reply->num_modifiers != 0)
      fprintf(stderr, "KeyquillHook: key %u is held by another application in some combinations.\n", keycode);
    free(reply);
  }
  for (const auto& [keycode, held] : FGrabbed) {
    const auto wanted = AWanted.find(keycode);
    std::vector<uint32_t> stale;
    for (uint32_t mods : held)
      if (wanted == AWanted.end() || !wanted->second.count(mods)) stale.push_back(mods);
    if (!stale.empty())
      xcb_input_xi_passive_ungrab_device(FConnection, FRoot, keycode, XCB_INPUT_DEVICE_ALL_MASTER,
                                         uint16_t(stale.size()), XCB_INPUT_GRAB_TYPE_KEYCODE, stale.data());
  }
  FGrabbed = AWanted;
  // The grabs are in force before the caller goes on.
  Sync(FConnection);
}

void THook::UngrabAll()
{
  for (const auto& [keycode, held] : FGrabbed) {
    const std::vector<uint32_t> mods(held.begin(), held.end());
    xcb_input_xi_passive_ungrab_device(FConnection, FRoot, keycode, XCB_INPUT_DEVICE_ALL_MASTER,
                                       uint16_t(mods.size()), XCB_INPUT_GRAB_TYPE_KEYCODE, mods.data());
  }
  FGrabbed.clear();
  xcb_flush(FConnection);
}

bool THook::IsGrabbed(xcb_keycode_t AKeycode, uint32_t AMods) const
{
  const auto held = FGrabbed.find(AKeycode);
  return held != FGrabbed.end() && held->second.count(AMods) != 0;
}

void THook::SetAllowBackspace(bool AAllow)
{
  std::lock_guard<std::mutex> guard(FLock);
  if (!FConnection || xcb_connection_has_error(FConnection) || AAllow == FAllowBackspace) return;
  FAllowBackspace = AAllow;
  ApplyGrabs(WantedGrabs());
  // Waiting for the reply may have queued events that the worker's poll no longer sees.
  if (write(FWake[1], "x", 1) < 0) {
  }
}

void THook::Report(const std::string& AName)
{
  if (AName.empty() || AName.size() > size_t(KeyReportMaxBytes)) return;
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 8;
  message.window = FReceiver;
  message.type = FReportAtom;
  message.data.data8[0] = uint8_t(AName.size());
  memcpy(message.data.data8 + 1, AName.data(), AName.size());
  xcb_send_event(FConnection, 0, FReceiver, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(FConnection);
}

void THook::FakeInput(const uint8_t* ARequest)
{
  // An XTestFakeInput request of the program's own connection: its type and the keycode.
  const uint8_t type = ARequest[4];
  const xcb_keycode_t keycode = ARequest[5];
  bool press = false;
  if (type == CoreKeyPress || type == FInputFirstEvent + 1)
    press = true;
  else if (type != CoreKeyRelease && type != FInputFirstEvent + 2)
    return;
  if (press) {
    ++FInjectedPending[keycode];
    FInjectedHeld.insert(keycode);
  } else {
    FInjectedPending.erase(keycode);
    FInjectedHeld.erase(keycode);
  }
}

void THook::KeyPressed(xcb_keycode_t AKeycode, uint16_t AState)
{
  auto pending = FInjectedPending.find(AKeycode);
  if (pending != FInjectedPending.end()) {
    if (--pending->second <= 0) FInjectedPending.erase(pending);
    return;
  }
  if (FInjectedHeld.count(AKeycode)) return; // an auto-repeat of a key our typing holds
  // The press's own modifiers and group, as the application sees them.
  const uint32_t mods = AState & 0xFF;
  xkb_state_update_mask(FState, mods, 0, 0, 0, 0, (AState >> 13) & 3);
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(FState, AKeycode);
  const bool grabbed = IsGrabbed(AKeycode, mods);
  if (const char* name = CommandName(sym)) {
    // Reported when it was kept away; with Ctrl or Alt it went to the application instead.
    if (grabbed) Report(name);
    return;
  }
  if (sym == XKB_KEY_BackSpace) {
    if (grabbed || FAllowBackspace) Report("[BACKSPACE]");
    // Reaching the application, it ends a dead key's sequence there.
    if (!grabbed && FCompose) xkb_compose_state_reset(FCompose);
    return;
  }
  // A shortcut: the application acts on it and inserts nothing.
  if (mods & FShortcutMask) return;
  if (FCompose && xkb_compose_state_feed(FCompose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(FCompose)) {
    case XKB_COMPOSE_COMPOSING:
      return; // a dead key: the character comes with the key that ends the sequence
    case XKB_COMPOSE_CANCELLED:
      // A key that continues no sequence is swallowed with it.
      xkb_compose_state_reset(FCompose);
      return;
    case XKB_COMPOSE_COMPOSED: {
      char text[64] = {};
      const int size = xkb_compose_state_get_utf8(FCompose, text, sizeof text);
      xkb_compose_state_reset(FCompose);
      if (size > 0 && size_t(size) < sizeof text && static_cast<unsigned char>(text[0]) >= 0x20 &&
          text[0] != 0x7F)
        Report(std::string(text, size_t(size)));
      return;
    }
    case XKB_COMPOSE_NOTHING:
      break;
    }
  }
  // The character the key types; none for modifiers, dead keys and control characters.
  const uint32_t ch = xkb_state_key_get_utf32(FState, AKeycode);
  if (!IsTextChar(ch)) return;
  std::string name;
  AppendUtf8(name, ch);
  Report(name);
}

void THook::HandleRecord(xcb_record_enable_context_reply_t* AReply)
{
  const uint8_t* data = xcb_record_enable_context_data(AReply);
  const int length = xcb_record_enable_context_data_length(AReply);
  if (AReply->category == RecordFromServer) {
    for (int at = 0; at + 32 <= length; at += 32)
      if ((data[at] & 0x7F) == CoreKeyPress)
        KeyPressed(data[at + 1], uint16_t(data[at + 28] | (data[at + 29] << 8)));
  } else if (AReply->category == RecordFromClient) {
    // Each reply holds the requests of one client: other programs' XTest keys are keys like the
    // user's, only the program's own are its typing.
    if (!FReceiver || AReply->xid_base != FOwnClient) return;
    for (int at = 0; at + 4 <= length;) {
      const uint16_t words = AReply->client_swapped ? uint16_t((data[at + 2] << 8) | data[at + 3])
                                                    : uint16_t(data[at + 2] | (data[at + 3] << 8));
      const int size = words * 4;
      if (size < 4 || at + size > length) break;
      if (data[at] == FXTestOpcode && data[at + 1] == XTestFakeInputMinor && size >= 36) FakeInput(data + at);
      at += size;
    }
  }
}

bool THook::HandleEvent(xcb_generic_event_t* AEvent)
{
  const uint8_t type = AEvent->response_type & 0x7F;
  if (FXkbEvent && type == FXkbEvent) {
    const uint8_t xkbType = reinterpret_cast<uint8_t*>(AEvent)[1];
    // Another layout, or another device behind the core keyboard: other keys may be the commands now.
    return xkbType == XCB_XKB_MAP_NOTIFY || xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY;
  }
  return false;
}

void THook::Run()
{
  const int fd = xcb_get_file_descriptor(FConnection), dataFd = xcb_get_file_descriptor(FData);
  while (!FStop) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {dataFd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    poll(fds, 3, 500);
    if (fds[2].revents & POLLIN) {
      char buffer[16];
      while (read(FWake[0], buffer, sizeof buffer) > 0) {
      }
    }
    std::lock_guard<std::mutex> guard(FLock);
    if (xcb_connection_has_error(FConnection) || xcb_connection_has_error(FData))
      return; // the display went away; unhooking cleans up
    // The keymap first, so the presses recorded after a change are read with the new one.
    bool keymapChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
      keymapChanged = HandleEvent(event) || keymapChanged;
      free(event);
    }
    // A burst of notifications is one reload; the grabs change only where the keys moved.
    if (keymapChanged && LoadKeymap()) {
      const TGrabs wanted = WantedGrabs();
      if (wanted != FGrabbed) ApplyGrabs(wanted);
    }
    void* reply = nullptr;
    while (xcb_poll_for_reply(FData, FRecordSequence, &reply, nullptr) && reply) {
      HandleRecord(static_cast<xcb_record_enable_context_reply_t*>(reply));
      free(reply);
      reply = nullptr;
    }
  }
}

std::mutex GHookLock;
THook* GHook = nullptr;

} // namespace

KQ_EXPORT int HookKeys(uint64_t AReceiver, uint64_t ATarget, int32_t AReserved)
{
  (void)ATarget;
  (void)AReserved;
  std::lock_guard<std::mutex> guard(GHookLock);
  delete GHook;
  GHook = new THook;
  if (!GHook->Open(AReceiver)) {
    delete GHook;
    GHook = nullptr;
    return 0;
  }
  return 1;
}

KQ_EXPORT void UnhookKeys()
{
  std::lock_guard<std::mutex> guard(GHookLock);
  delete GHook;
  GHook = nullptr;
}

KQ_EXPORT void SetAllowBackspace(uint32_t AAllow)
{
  std::lock_guard<std::mutex> guard(GHookLock);
  if (GHook) GHook->SetAllowBackspace((AAllow & 0xFF) != 0);
}

// Unloading or ending the process while hooked must not leave the worker running.
__attribute__((destructor)) static void KeyquillHookUnload()
{
  UnhookKeys();
  FreeComposeTable();
}
