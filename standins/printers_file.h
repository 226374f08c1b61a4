// The printers of the stand-in system, read from the text file named by ZOL_PRINTERS_FILE: one
// profile per line, "printer<TAB>profile file name" with an optional third field "default"
// marking the printer's default profile. Lines without a tab, and '#' lines, are ignored. The
// profile files live in the colour directory (ZOL_COLOR_DIR, else /usr/share/color/icc).
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace standin {

struct PrinterProfileLine {
  std::u16string printer;
  std::u16string file;
  bool isDefault;
};

// The text is UTF-8; only what the tests write (ASCII and two-byte sequences) is needed here.
inline std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      out.push_back(char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F)));
      ++i;
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

inline std::vector<PrinterProfileLine> ReadPrinterProfiles() {
  std::vector<PrinterProfileLine> lines;
  const char* file = std::getenv("ZOL_PRINTERS_FILE");
  if (!file) return lines;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const size_t tab2 = line.find('\t', tab + 1);
    const std::string name =
        line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
    const bool isDefault = tab2 != std::string::npos && line.substr(tab2 + 1) == "default";
    lines.push_back({Widen(line.substr(0, tab)), Widen(name), isDefault});
  }
  return lines;
}

inline std::u16string ColorDirectory() {
  const char* dir = std::getenv("ZOL_COLOR_DIR");
  return Widen(dir && *dir ? dir : "/usr/share/color/icc");
}

inline std::u16string FromUnits(const char16_t* s) {
  std::u16string out;
  if (s)
    while (*s) out.push_back(*s++);
  return out;
}

}  // namespace standin
