#pragma once
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewer {

// Settings bars: named panels of buttons and variables, declared once with
// definition strings (" group='File' key=CTRL+o min=0 max=1 step=1 ") and
// drawn every frame by the window. Plain data: entries can be listed, read,
// written and pressed without a window.

// Value types of bar variables. Enumeration types get codes from defineEnum.
enum BarType : int {
  TYPE_UNDEF = 0,
  TYPE_BOOLCPP = 1,  // bool
  TYPE_INT32 = 10,   // 32-bit int
  TYPE_FLOAT = 12,   // float
  TYPE_DOUBLE = 13,  // double
  TYPE_FIRST_ENUM = 1000  // enumerations: 32-bit int holding one of the labelled values
};

using ButtonCallback = void (*)(void* clientData);
using SetVarCallback = void (*)(const void* value, void* clientData);
using GetVarCallback = void (*)(void* value, void* clientData);

// Key modifier bits, as GLFW numbers them.
enum KeyModifier : int { MOD_SHIFT = 1, MOD_CONTROL = 2, MOD_ALT = 4 };

// A shortcut: a GLFW key code (letters are their upper-case character) and
// the modifiers that must be held; key 0 is none.
struct KeyShortcut {
  int key = 0;
  int modifiers = 0;
};

struct BarEntry {
  enum class Kind { Button, Variable };
  Kind kind = Kind::Button;
  std::string label;
  std::string group;
  int type = TYPE_UNDEF;
  KeyShortcut shortcut;
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
  double step = 0.0;  // 0: no step given
  std::vector<std::pair<int, std::string>> enumValues;  // value and label, in order

  ButtonCallback button = nullptr;
  void* address = nullptr;  // read-write variable
  SetVarCallback setter = nullptr;  // callback variable
  GetVarCallback getter = nullptr;
  void* clientData = nullptr;

  // The current value, widened to double (bool as 0 or 1).
  double value() const;
  // Stores v, clamped to [min, max] and narrowed to the type, through the
  // address or the setter.
  void setValue(double v) const;
  // A press of the entry or of its shortcut: a button calls back, a bool
  // toggles, an enumeration steps to its next value, cyclically.
  void press() const;
};

class SettingsBar {
 public:
  explicit SettingsBar(std::string name) : name(std::move(name)) {}

  std::string name;
  int width = 200, height = 300;
  int x = 10, y = 10;
  float color[3] = {0.15f, 0.15f, 0.15f};  // background, 0 to 1
  bool darkText = false;
  double refresh = 0.2;  // seconds between reads of the variables
  bool iconified = false;
  bool visible = true;
  std::vector<BarEntry> entries;

  // The entry definition string is parsed before anything is added: a
  // malformed one adds nothing and returns false, with a line on standard error.
  bool addButton(const std::string& label, ButtonCallback callback, void* clientData,
                 const std::string& definition);
  bool addVarRW(const std::string& label, int type, void* address, const std::string& definition);
  bool addVarCB(const std::string& label, int type, SetVarCallback setter, GetVarCallback getter,
                void* clientData, const std::string& definition);

  // Bar parameters: size='w h' position='x y' color='r g b' (0 to 255)
  // text=dark|light refresh=seconds iconified=true|false visible=true|false.
  bool defineParameters(const std::string& parameters);

  const BarEntry* find(const std::string& label) const;

 private:
  bool addEntry(BarEntry entry, const std::string& definition, bool valid);
};

// The bars of one viewer, in creation order, with the enumeration types.
class SettingsBars {
 public:
  SettingsBar* newBar(const std::string& name);
  SettingsBar* find(const std::string& name);

  // "name parameters...": the first word names the bar. False when no such
  // bar exists or a parameter is malformed.
  bool define(const std::string& definition);

  // A new enumeration type; its labels come from each entry's enum='...'.
  int defineEnum(const std::string& name);
  bool isEnum(int type) const { return type >= TYPE_FIRST_ENUM && type < nextEnum; }

  // Presses the first entry whose shortcut is this key with exactly these
  // modifiers (Shift, Control, Alt). True when one matched.
  bool pressShortcut(int key, int modifiers);

  std::vector<std::unique_ptr<SettingsBar>> bars;

 private:
  int nextEnum = TYPE_FIRST_ENUM;
};

// Parses the bars' shortcut notation: "s", "S" (Shift), "CTRL+o",
// "ALT+x", "1", "SPACE". False for anything else.
bool parseShortcut(const std::string& text, KeyShortcut& shortcut);

}  // namespace viewer
