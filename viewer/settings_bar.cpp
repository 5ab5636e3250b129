#include "viewer/settings_bar.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <locale>
#include <sstream>

namespace viewer {

namespace {

struct Parameter {
  std::string name;
  std::string value;
};

// Splits "name=value name='quoted value' flag" into its parameters. False on
// an unterminated quote.
bool splitParameters(const std::string& text, std::vector<Parameter>& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (true) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= n) return true;
    Parameter p;
    while (i < n && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i])))
      p.name += text[i++];
    if (i < n && text[i] == '=') {
      ++i;
      if (i < n && (text[i] == '\'' || text[i] == '"' || text[i] == '`')) {
        const char quote = text[i++];
        const size_t end = text.find(quote, i);
        if (end == std::string::npos) return false;
        p.value = text.substr(i, end - i);
        i = end + 1;
      } else {
        while (i < n && !std::isspace(static_cast<unsigned char>(text[i]))) p.value += text[i++];
      }
    } else {
      p.value = "true";
    }
    out.push_back(p);
  }
}

bool parseNumbers(const std::string& text, std::vector<double>& numbers, size_t count) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  numbers.clear();
  double d;
  while (in >> d) numbers.push_back(d);
  return in.eof() && numbers.size() == count;
}

bool parseNumber(const std::string& text, double& value) {
  std::vector<double> numbers;
  if (!parseNumbers(text, numbers, 1)) return false;
  value = numbers[0];
  return true;
}

bool parseBool(const std::string& text, bool& value) {
  if (text == "true" || text == "1") {
    value = true;
    return true;
  }
  if (text == "false" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// "0 { - }, 1 { E }, 2 {E+F}": values with their labels.
bool parseEnumValues(const std::string& text, std::vector<std::pair<int, std::string>>& values) {
  values.clear();
  size_t i = 0;
  while (true) {
    const size_t open = text.find('{', i);
    if (open == std::string::npos) return !values.empty() && trim(text.substr(i)).empty();
    const size_t close = text.find('}', open);
    if (close == std::string::npos) return false;
    std::string number = trim(text.substr(i, open - i));
    if (!number.empty() && number[0] == ',') number = trim(number.substr(1));
    double v;
    if (!parseNumber(number, v) || v != std::floor(v)) return false;
    values.emplace_back(static_cast<int>(v), trim(text.substr(open + 1, close - open - 1)));
    i = close + 1;
  }
}

bool applyEntryDefinition(BarEntry& entry, const std::string& definition) {
  std::vector<Parameter> parameters;
  if (!splitParameters(definition, parameters)) return false;
  for (const Parameter& p : parameters) {
    bool ok = true;
    if (p.name == "group") {
      entry.group = p.value;
    } else if (p.name == "key") {
      ok = parseShortcut(p.value, entry.shortcut);
    } else if (p.name == "min") {
      ok = parseNumber(p.value, entry.min);
    } else if (p.name == "max") {
      ok = parseNumber(p.value, entry.max);
    } else if (p.name == "step") {
      ok = parseNumber(p.value, entry.step) && entry.step > 0.0;
    } else if (p.name == "enum") {
      ok = parseEnumValues(p.value, entry.enumValues);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// A variable's value in the width of its type, for getters and setters.
union BarValue {
  bool b;
  std::int32_t i;
  float f;
  double d;
};

bool knownType(int type) {
  return type == TYPE_BOOLCPP || type == TYPE_INT32 || type == TYPE_FLOAT ||
         type == TYPE_DOUBLE || type >= TYPE_FIRST_ENUM;
}

}  // namespace

bool parseShortcut(const std::string& text, KeyShortcut& shortcut) {
  KeyShortcut s;
  std::string rest = text;
  while (true) {
    const size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 == rest.size()) break;
    std::string modifier = rest.substr(0, plus);
    for (char& c : modifier) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (modifier == "CTRL")
      s.modifiers |= MOD_CONTROL;
    else if (modifier == "SHIFT")
      s.modifiers |= MOD_SHIFT;
    else if (modifier == "ALT")
      s.modifiers |= MOD_ALT;
    else
      return false;
    rest = rest.substr(plus + 1);
  }
  if (rest == "SPACE") {
    s.key = ' ';
  } else if (rest.size() == 1 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    // Key codes name the key, not the character: the upper-case letter.
    if (std::isupper(static_cast<unsigned char>(rest[0]))) s.modifiers |= MOD_SHIFT;
    s.key = std::toupper(static_cast<unsigned char>(rest[0]));
  } else if (rest.size() == 1 && std::isgraph(static_cast<unsigned char>(rest[0])) &&
             !std::islower(static_cast<unsigned char>(rest[0]))) {
    s.key = rest[0];  // digits and punctuation: their own character
  } else {
    return false;
  }
  shortcut = s;
  return true;
}

double BarEntry::value() const {
  if (kind != Kind::Variable) return 0.0;
  BarValue v{};
  void* target = address;
  if (!target) {
    if (!getter) return 0.0;
    getter(&v, clientData);
    target = &v;
  }
  switch (type) {
    case TYPE_BOOLCPP: return *static_cast<bool*>(target) ? 1.0 : 0.0;
    case TYPE_FLOAT: return *static_cast<float*>(target);
    case TYPE_DOUBLE: return *static_cast<double*>(target);
    default: return *static_cast<std::int32_t*>(target);  // int32 and enumerations
  }
}

void BarEntry::setValue(double v) const {
  if (kind != Kind::Variable || std::isnan(v)) return;
  v = std::clamp(v, min, max);
  BarValue local{};
  switch (type) {
    case TYPE_BOOLCPP: local.b = v != 0.0; break;
    case TYPE_FLOAT: local.f = static_cast<float>(v); break;
    case TYPE_DOUBLE: local.d = v; break;
    default:
      local.i = static_cast<std::int32_t>(
          std::clamp(std::round(v), -2147483648.0, 2147483647.0));
  }
  if (address) {
    switch (type) {
      case TYPE_BOOLCPP: *static_cast<bool*>(address) = local.b; break;
      case TYPE_FLOAT: *static_cast<float*>(address) = local.f; break;
      case TYPE_DOUBLE: *static_cast<double*>(address) = local.d; break;
      default: *static_cast<std::int32_t*>(address) = local.i;
    }
  } else if (setter) {
    setter(&local, clientData);
  }
}

void BarEntry::press() const {
  if (kind == Kind::Button) {
    if (button) button(clientData);
    return;
  }
  if (type == TYPE_BOOLCPP) {
    setValue(value() != 0.0 ? 0.0 : 1.0);
  } else if (type >= TYPE_FIRST_ENUM && !enumValues.empty()) {
    const int current = static_cast<int>(value());
    size_t next = 0;
    for (size_t i = 0; i < enumValues.size(); ++i)
      if (enumValues[i].first == current) next = (i + 1) % enumValues.size();
    setValue(enumValues[next].first);
  }
}

bool SettingsBar::addEntry(BarEntry entry, const std::string& definition, bool valid) {
  if (!valid || !applyEntryDefinition(entry, definition)) {
    std::cerr << "Bar \"" << name << "\": bad definition of \"" << entry.label
              << "\": " << definition << std::endl;
    return false;
  }
  entries.push_back(std::move(entry));
  return true;
}

bool SettingsBar::addButton(const std::string& label, ButtonCallback callback, void* data,
                            const std::string& definition) {
  BarEntry e;
  e.kind = BarEntry::Kind::Button;
  e.label = label;
  e.button = callback;
  e.clientData = data;
  return addEntry(std::move(e), definition, true);
}

bool SettingsBar::addVarRW(const std::string& label, int type, void* address,
                           const std::string& definition) {
  BarEntry e;
  e.kind = BarEntry::Kind::Variable;
  e.label = label;
  e.type = type;
  e.address = address;
  return addEntry(std::move(e), definition, knownType(type) && address);
}

bool SettingsBar::addVarCB(const std::string& label, int type, SetVarCallback setter,
                           GetVarCallback getter, void* data, const std::string& definition) {
  BarEntry e;
  e.kind = BarEntry::Kind::Variable;
  e.label = label;
  e.type = type;
  e.setter = setter;
  e.getter = getter;
  e.clientData = data;
  return addEntry(std::move(e), definition, knownType(type) && getter);
}

bool SettingsBar::defineParameters(const std::string& text) {
  std::vector<Parameter> parameters;
  if (!splitParameters(text, parameters)) return false;
  std::vector<double> numbers;
  for (const Parameter& p : parameters) {
    bool ok = true;
    if (p.name == "size") {
      ok = parseNumbers(p.value, numbers, 2);
      if (ok) width = static_cast<int>(numbers[0]), height = static_cast<int>(numbers[1]);
    } else if (p.name == "position") {
      ok = parseNumbers(p.value, numbers, 2);
      if (ok) x = static_cast<int>(numbers[0]), y = static_cast<int>(numbers[1]);
    } else if (p.name == "color") {
      ok = parseNumbers(p.value, numbers, 3);
      if (ok)
        for (int c = 0; c < 3; ++c)
          color[c] = static_cast<float>(std::clamp(numbers[c], 0.0, 255.0) / 255.0);
    } else if (p.name == "text") {
      ok = p.value == "dark" || p.value == "light";
      if (ok) darkText = p.value == "dark";
    } else if (p.name == "refresh") {
      ok = parseNumber(p.value, refresh) && refresh >= 0.0;
    } else if (p.name == "iconified") {
      ok = parseBool(p.value, iconified);
    } else if (p.name == "visible") {
      ok = parseBool(p.value, visible);
    } else {
      ok = false;
    }
    if (!ok) {
      std::cerr << "Bar \"" << name << "\": bad parameter " << p.name << "='" << p.value << "'"
                << std::endl;
      return false;
    }
  }
  return true;
}

const BarEntry* SettingsBar::find(const std::string& label) const {
  for (const BarEntry& e : entries)
    if (e.label == label) return &e;
  return nullptr;
}

SettingsBar* SettingsBars::newBar(const std::string& name) {
  if (SettingsBar* existing = find(name)) return existing;
  bars.push_back(std::make_unique<SettingsBar>(name));
  return bars.back().get();
}

SettingsBar* SettingsBars::find(const std::string& name) {
  for (auto& bar : bars)
    if (bar->name == name) return bar.get();
  return nullptr;
}

bool SettingsBars::define(const std::string& definition) {
  size_t b = 0;
  while (b < definition.size() && std::isspace(static_cast<unsigned char>(definition[b]))) ++b;
  size_t e = b;
  while (e < definition.size() && !std::isspace(static_cast<unsigned char>(definition[e]))) ++e;
  SettingsBar* bar = find(definition.substr(b, e - b));
  if (!bar) {
    std::cerr << "No bar named \"" << definition.substr(b, e - b) << "\"" << std::endl;
    return false;
  }
  return bar->defineParameters(definition.substr(e));
}

int SettingsBars::defineEnum(const std::string&) { return nextEnum++; }

bool SettingsBars::pressShortcut(int key, int modifiers) {
  const int held = modifiers & (MOD_SHIFT | MOD_CONTROL | MOD_ALT);
  for (auto& bar : bars)
    for (const BarEntry& e : bar->entries)
      if (e.shortcut.key != 0 && e.shortcut.key == key && e.shortcut.modifiers == held) {
        e.press();
        return true;
      }
  return false;
}

}  // namespace viewer
