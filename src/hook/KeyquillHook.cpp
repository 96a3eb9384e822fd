// The keyboard hook library. While hooked it keeps the command keys away from the focused
// application by grabbing them, watches the characters typed through XInput2 raw events, and
// reports every key to the receiver window as a client message. It has its own connection and a
// worker thread, and no Qt; keys that arrive through the XTest device (our own typing) are never
// reported.
#include "platform/x11/X11KeyReport.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xcb's XKB header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

class THook
{
public:
  ~THook() { Close(); }

  bool Open(uint64_t AReceiver);
  void Close();
  void SetAllowBackspace(bool AAllow);

private:
  struct TKeyGrab
  {
    xcb_keycode_t Keycode;
    std::vector<uint32_t> Modifiers;
  };

  bool SetupInput();
  bool LoadKeymap();
  void FindXTestDevices();
  void GrabCommandKeys();
  void GrabBackspace(bool AGrab);
  bool Grab(xcb_keycode_t AKeycode, const std::vector<uint32_t>& AModifiers);
  void Ungrab(const TKeyGrab& AGrab);
  void UngrabAll();
  std::vector<uint32_t> LockVariants(bool AWithNumLock, bool AWithShift) const;
  uint32_t RealModifierOf(xkb_keysym_t ASym) const;
  void Run();
  void HandleEvent(xcb_generic_event_t* AEvent);
  void Report(const std::string& AName);

  xcb_connection_t* FConnection = nullptr;
  xcb_window_t FRoot = 0;
  xcb_window_t FReceiver = 0;
  xcb_atom_t FReportAtom = 0;
  uint8_t FInputOpcode = 0;
  uint8_t FXkbEvent = 0;
  int32_t FCoreKeyboard = -1;
  xkb_context* FContext = nullptr;
  xkb_keymap* FKeymap = nullptr;
  xkb_state* FState = nullptr;
  std::set<uint16_t> FXTestDevices;
  std::vector<TKeyGrab> FCommandGrabs;
  std::vector<TKeyGrab> FBackspaceGrabs;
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
  if (xcb_connection_has_error(FConnection)) {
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
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      FConnection, xcb_intern_atom(FConnection, 0, uint16_t(strlen(KeyReportAtomName)), KeyReportAtomName),
      nullptr);
  if (atom) {
    FReportAtom = atom->atom;
    free(atom);
  }
  if (!FReportAtom || !SetupInput() || !LoadKeymap()) {
    Close();
    return false;
  }
  FindXTestDevices();
  GrabCommandKeys();
  FAllowBackspace = false;
  GrabBackspace(true);
  if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Close();
    return false;
  }
  xcb_flush(FConnection);
  FStop = false;
  FWorker = std::thread([this] { Run(); });
  return true;
}

void THook::Close()
{
  if (FWorker.joinable()) {
    FStop = true;
    if (FWake[1] >= 0 && write(FWake[1], "x", 1) < 0) {
      // The worker also wakes on its poll timeout.
    }
    FWorker.join();
  }
  if (FConnection) {
    // Closing the connection would drop the grabs as well; ungrabbing says so explicitly and
    // lets a connection that lives on (none here) stay clean.
    if (!xcb_connection_has_error(FConnection)) {
      UngrabAll();
      free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }
    xcb_disconnect(FConnection);
    FConnection = nullptr;
  }
  for (int& fd : FWake)
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  if (FState) xkb_state_unref(FState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  if (FContext) xkb_context_unref(FContext);
  FState = nullptr;
  FKeymap = nullptr;
  FContext = nullptr;
  FCommandGrabs.clear();
  FBackspaceGrabs.clear();
  FXTestDevices.clear();
}

bool THook::SetupInput()
{
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(FConnection, &xcb_input_id);
  if (!input || !input->present) return false;
  FInputOpcode = input->major_opcode;
  xcb_input_xi_query_version_reply_t* version =
      xcb_input_xi_query_version_reply(FConnection, xcb_input_xi_query_version(FConnection, 2, 2), nullptr);
  const bool ok =
      version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
  free(version);
  if (!ok) return false; // raw events reach every client regardless of grabs only from XInput 2.1 on

  struct
  {
    xcb_input_event_mask_t Head;
    uint32_t Mask;
  } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS};
  struct
  {
    xcb_input_event_mask_t Head;
    uint32_t Mask;
  } hierarchy = {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
  xcb_input_xi_select_events(FConnection, FRoot, 1, &mask.Head);
  xcb_input_xi_select_events(FConnection, FRoot, 1, &hierarchy.Head);

  uint8_t xkbError = 0;
  if (!xkb_x11_setup_xkb_extension(FConnection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                   XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &FXkbEvent,
                                   &xkbError))
    return false;
  FCoreKeyboard = xkb_x11_get_core_keyboard_device_id(FConnection);
  if (FCoreKeyboard < 0) return false;
  const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                            XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                            XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                            XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  const uint16_t stateParts = XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
                              XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
                              XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details = {};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = stateParts;
  details.stateDetails = stateParts;
  xcb_generic_error_t* error = xcb_request_check(
      FConnection, xcb_xkb_select_events_aux_checked(FConnection, uint16_t(FCoreKeyboard), events, 0, 0,
                                                     mapParts, mapParts, &details));
  if (error) {
    free(error);
    return false;
  }
  FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  return FContext != nullptr;
}

bool THook::LoadKeymap()
{
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(FContext, FConnection, FCoreKeyboard, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) return false;
  xkb_state* state = xkb_x11_state_new_from_device(keymap, FConnection, FCoreKeyboard);
  if (!state) {
    xkb_keymap_unref(keymap);
    return false;
  }
  if (FState) xkb_state_unref(FState);
  if (FKeymap) xkb_keymap_unref(FKeymap);
  FKeymap = keymap;
  FState = state;
  return true;
}

void THook::FindXTestDevices()
{
  FXTestDevices.clear();
  xcb_input_xi_query_device_reply_t* reply = xcb_input_xi_query_device_reply(
      FConnection, xcb_input_xi_query_device(FConnection, XCB_INPUT_DEVICE_ALL), nullptr);
  if (!reply) return;
  for (auto it = xcb_input_xi_query_device_infos_iterator(reply); it.rem;
       xcb_input_xi_device_info_next(&it)) {
    const std::string name(xcb_input_xi_device_info_name(it.data),
                           size_t(xcb_input_xi_device_info_name_length(it.data)));
    // The server names each master's XTest devices "<master> XTEST keyboard" and "... pointer".
    if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD && name.size() >= 5 &&
        name.find("XTEST") != std::string::npos)
      FXTestDevices.insert(it.data->deviceid);
  }
  free(reply);
}

uint32_t THook::RealModifierOf(xkb_keysym_t ASym) const
{
  // The core modifier map says which real modifier a key such as Num_Lock sets.
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(FConnection, xcb_get_modifier_mapping(FConnection), nullptr);
  if (!reply) return 0;
  uint32_t mask = 0;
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
        for (int s = 0; s < n; ++s)
          if (syms[s] == ASym) mask |= 1u << mod;
      }
    }
  free(reply);
  return mask;
}

std::vector<uint32_t> THook::LockVariants(bool AWithNumLock, bool AWithShift) const
{
  const uint32_t numLock = AWithNumLock ? RealModifierOf(XKB_KEY_Num_Lock) : 0;
  std::vector<uint32_t> variants;
  for (uint32_t shift : {0u, uint32_t(XCB_MOD_MASK_SHIFT)}) {
    if (shift && !AWithShift) continue;
    variants.push_back(shift);
    variants.push_back(shift | XCB_MOD_MASK_LOCK);
    if (numLock) {
      variants.push_back(shift | numLock);
      variants.push_back(shift | numLock | XCB_MOD_MASK_LOCK);
    }
  }
  return variants;
}

bool THook::Grab(xcb_keycode_t AKeycode, const std::vector<uint32_t>& AModifiers)
{
  const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
  xcb_input_xi_passive_grab_device_reply_t* reply = xcb_input_xi_passive_grab_device_reply(
      FConnection,
      xcb_input_xi_passive_grab_device(FConnection, XCB_CURRENT_TIME, FRoot, XCB_NONE, AKeycode,
                                       XCB_INPUT_DEVICE_ALL_MASTER, uint16_t(AModifiers.size()), 1,
                                       XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                       XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, AModifiers.data()),
      nullptr);
  if (!reply) return false;
  // The reply lists the combinations another client holds; those keys pass through.
  const bool all = reply->num_modifiers == 0;
  free(reply);
  return all;
}

void THook::Ungrab(const TKeyGrab& AGrab)
{
  xcb_input_xi_passive_ungrab_device(FConnection, FRoot, AGrab.Keycode, XCB_INPUT_DEVICE_ALL_MASTER,
                                     uint16_t(AGrab.Modifiers.size()), XCB_INPUT_GRAB_TYPE_KEYCODE,
                                     AGrab.Modifiers.data());
}

void THook::UngrabAll()
{
  for (const TKeyGrab& grab : FCommandGrabs)
    Ungrab(grab);
  for (const TKeyGrab& grab : FBackspaceGrabs)
    Ungrab(grab);
  FCommandGrabs.clear();
  FBackspaceGrabs.clear();
  xcb_flush(FConnection);
}

void THook::GrabCommandKeys()
{
  for (const TKeyGrab& grab : FCommandGrabs)
    Ungrab(grab);
  FCommandGrabs.clear();
  const std::vector<uint32_t> main = LockVariants(true, true);
  // Keypad keys are commands only while Num Lock is off; with it they type digits.
  const std::vector<uint32_t> keypad = LockVariants(false, false);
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
    if (!command) continue;
    const std::vector<uint32_t>& variants = keypadKey ? keypad : main;
    if (!Grab(xcb_keycode_t(kc), variants))
      fprintf(stderr, "KeyquillHook: key %u is held by another application in some combinations.\n", kc);
    FCommandGrabs.push_back({xcb_keycode_t(kc), variants});
  }
}

void THook::GrabBackspace(bool AGrab)
{
  for (const TKeyGrab& grab : FBackspaceGrabs)
    Ungrab(grab);
  FBackspaceGrabs.clear();
  if (AGrab) {
    const std::vector<uint32_t> variants = LockVariants(true, true);
    const xkb_keycode_t first = xkb_keymap_min_keycode(FKeymap), last = xkb_keymap_max_keycode(FKeymap);
    for (xkb_keycode_t kc = first; kc <= last && kc <= 255; ++kc) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(FKeymap, kc, 0, 0, &syms);
      if (n == 1 && syms[0] == XKB_KEY_BackSpace) {
        Grab(xcb_keycode_t(kc), variants);
        FBackspaceGrabs.push_back({xcb_keycode_t(kc), variants});
      }
    }
  }
  // The grab is in force before the caller goes on.
  free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
}

void THook::SetAllowBackspace(bool AAllow)
{
  std::lock_guard<std::mutex> guard(FLock);
  if (!FConnection || xcb_connection_has_error(FConnection) || AAllow == FAllowBackspace) return;
  FAllowBackspace = AAllow;
  GrabBackspace(!AAllow);
  // Waiting for the grab's reply may have queued events the worker's poll no longer sees.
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

void THook::HandleEvent(xcb_generic_event_t* AEvent)
{
  const uint8_t type = AEvent->response_type & 0x7F;
  if (type == XCB_GE_GENERIC) {
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(AEvent);
    if (generic->extension != FInputOpcode) return;
    if (generic->event_type == XCB_INPUT_HIERARCHY) {
      FindXTestDevices();
      return;
    }
    if (generic->event_type == XCB_INPUT_KEY_PRESS) {
      // A grabbed key: a command, or Backspace while it is not allowed through.
      auto* press = reinterpret_cast<xcb_input_key_press_event_t*>(AEvent);
      if (FXTestDevices.count(press->sourceid)) return;
      const xkb_keysym_t sym = xkb_state_key_get_one_sym(FState, press->detail);
      if (const char* name = CommandName(sym))
        Report(name);
      else if (sym == XKB_KEY_BackSpace)
        Report("[BACKSPACE]");
      return;
    }
    if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
      auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(AEvent);
      if (FXTestDevices.count(raw->sourceid)) return;
      const xkb_keysym_t sym = xkb_state_key_get_one_sym(FState, raw->detail);
      // Grabbed keys are reported from their grab events, which come only while they are kept away.
      if (CommandName(sym)) return;
      if (sym == XKB_KEY_BackSpace) {
        if (FAllowBackspace) Report("[BACKSPACE]");
        return;
      }
      // The character the key types; none for modifiers, dead keys and control characters.
      const uint32_t ch = xkb_state_key_get_utf32(FState, raw->detail);
      if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || ch > 0x10FFFF ||
          (ch >= 0xD800 && ch < 0xE000))
        return;
      std::string name;
      AppendUtf8(name, ch);
      Report(name);
    }
    return;
  }
  if (FXkbEvent && type == FXkbEvent) {
    const uint8_t xkbType = reinterpret_cast<uint8_t*>(AEvent)[1];
    if (xkbType == XCB_XKB_STATE_NOTIFY) {
      auto* state = reinterpret_cast<xcb_xkb_state_notify_event_t*>(AEvent);
      if (state->deviceID == FCoreKeyboard)
        xkb_state_update_mask(FState, state->baseMods, state->latchedMods, state->lockedMods,
                              xkb_layout_index_t(state->baseGroup), xkb_layout_index_t(state->latchedGroup),
                              state->lockedGroup);
    } else if (xkbType == XCB_XKB_MAP_NOTIFY || xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
      // Another layout: other keys may be the commands now.
      if (LoadKeymap()) {
        GrabCommandKeys();
        GrabBackspace(!FAllowBackspace);
      }
    }
  }
}

void THook::Run()
{
  const int fd = xcb_get_file_descriptor(FConnection);
  while (!FStop) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    poll(fds, 2, 500);
    if (fds[1].revents & POLLIN) {
      char buffer[16];
      while (read(FWake[0], buffer, sizeof buffer) > 0) {
      }
    }
    std::lock_guard<std::mutex> guard(FLock);
    if (xcb_connection_has_error(FConnection)) return; // the display went away; unhooking cleans up
    while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
      HandleEvent(event);
      free(event);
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
}
