// Test support: OpenColorIO (Debian opencolorio-tools and python3-pyopencolorio) as an outside
// oracle for LUT files. ociobakelut bakes LUT files from slope, offset, power and saturation
// without a configuration; the Python binding applies a LUT file to values. Tests skip when the
// tools are not installed.
#pragma once
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zoltest {

class OcioOracle {
 public:
  using RGB = std::array<double, 3>;

  // folder: a scratch folder of the test, where the script and the value files go.
  explicit OcioOracle(std::string folder) : folder_(std::move(folder)) {
    available_ = std::system("command -v ociobakelut >/dev/null 2>&1") == 0 &&
                 std::system((Python() + " -c 'import PyOpenColorIO' >/dev/null 2>&1").c_str()) == 0;
    if (!available_) return;
    std::ofstream(folder_ + "/apply.py") << kApplyScript;
  }
  bool Available() const { return available_; }

  // ociobakelut with the given operations and options into path; false when it fails.
  bool Bake(const std::string& arguments, const std::string& path) const {
    return std::system(("ociobakelut " + arguments + " '" + path + "' >/dev/null 2>&1").c_str()) == 0;
  }

  // The LUT file applied to each point with tetrahedral (or linear) interpolation; empty when
  // the file cannot be read.
  std::vector<RGB> Apply(const std::string& lutPath, const std::vector<RGB>& points,
                         const char* interpolation = "tetrahedral") const {
    {
      std::ofstream in(folder_ + "/points.txt");
      in.precision(17);
      for (const RGB& p : points) in << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    }
    const std::string command = Python() + " '" + folder_ + "/apply.py' '" + lutPath + "' " +
                                interpolation + " < '" + folder_ + "/points.txt' > '" + folder_ +
                                "/applied.txt' 2>/dev/null";
    std::vector<RGB> out;
    if (std::system(command.c_str()) != 0) return out;
    std::ifstream result(folder_ + "/applied.txt");
    RGB v;
    while (result >> v[0] >> v[1] >> v[2]) out.push_back(v);
    if (out.size() != points.size()) out.clear();
    return out;
  }

 private:
  // The system interpreter, which the Debian binding is built for.
  static std::string Python() { return "/usr/bin/python3"; }

  static constexpr const char* kApplyScript = R"(import sys
import PyOpenColorIO as O
modes = {"tetrahedral": O.INTERP_TETRAHEDRAL, "linear": O.INTERP_LINEAR}
config = O.Config.CreateRaw()
transform = O.FileTransform(src=sys.argv[1], interpolation=modes[sys.argv[2]],
                            direction=O.TRANSFORM_DIR_FORWARD)
cpu = config.getProcessor(transform).getDefaultCPUProcessor()
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    if len(v) == 3:
        print("%.9g %.9g %.9g" % tuple(cpu.applyRGB(v)))
)";

  std::string folder_;
  bool available_ = false;
};

}  // namespace zoltest
