// Shader functions checked outside the engine: compiled by glslangValidator, and run with their
// parameters in Mesa's off-screen software renderer. The renderer runs in a child process, so
// that its threads and allocations never mix with the engine's under the sanitizers.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/string.h"
#include "transform/transform.h"
#include "zol/zol_shader.h"

#if ZOL_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace zoltest {

// A fragment shader that calls the function `name` of `text` on `input` (a GLSL expression).
inline std::string FragmentShader(const std::string& text, const std::string& name,
                                  const char* input = "gl_Color") {
  return "#version 120\n" + text + "void main()\n{\n\tvec4 c = " + input + ";\n\t" + name +
         " (c);\n\tgl_FragColor = c;\n}\n";
}

// glslangValidator's output for a fragment shader; *status is its exit status (0: compiled), or
// -1 when it could not be run.
inline std::string RunGlslangValidator(const std::string& source, int* status) {
  char path[] = "/tmp/zol_shader_XXXXXX.frag";
  const int fd = mkstemps(path, 5);
  if (fd < 0) {
    *status = -1;
    return "mkstemps failed";
  }
  close(fd);
  std::ofstream(path) << source;
  const std::string command = std::string("glslangValidator ") + path + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    std::remove(path);
    return "popen failed";
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  std::remove(path);
  return out;
}

// One parameter as the host receives it: the record, its name and its block.
struct ShaderParameterData {
  zol::ZOLShaderParameter record{};
  std::string name;
  std::vector<uint8_t> data;
};

// A shader function and its parameters, exported as a host would: name for id, text, then each
// parameter into a block of its announced size.
struct ExportedShader {
  std::string name;
  std::string text;
  std::vector<ShaderParameterData> parameters;
};

inline ExportedShader ExportShader(zol::ZOLTransform* t, uint32_t language, uint32_t id,
                                   uint8_t ghqo = 1, uint8_t gftf = 1) {
  ExportedShader s;
  char name[68];
  t->GetShaderFunctionName(language, id, name, ghqo, gftf);
  s.name = name;
  zol::ZOLString* text = nullptr;
  uint32_t count = 0;
  t->GetShaderStrings(language, name, &text, &count);
  zol::ZOLStringRef heldText(text);
  s.text = text->ASCII();
  s.parameters.resize(t->GetShaderNumParameters(language));
  for (uint32_t i = 0; i < s.parameters.size(); ++i) {
    ShaderParameterData& p = s.parameters[i];
    p.data.resize(t->GetShaderParameterDataSize(language, i));
    p.record.data = p.data.data();
    t->GetShaderParameter(language, name, i, &p.record);
    zol::ZOLStringRef heldName(p.record.name);
    p.name = p.record.name->ASCII();
    p.record.name = nullptr;
  }
  return s;
}

using Float4 = std::array<float, 4>;

// The render target: kRenderSide x kRenderSide points, one input colour each.
constexpr int kRenderSide = 32;

#if ZOL_HAVE_OSMESA
// Runs the function on each input (at most kRenderSide^2; components unclamped, as the fragment
// shader receives them through a texture coordinate) into a float colour buffer, with the
// textures uploaded exactly as their records say. Answers the outputs, or an empty vector with
// the reason in *log.
inline std::vector<Float4> RenderShader(const ExportedShader& shader,
                                        const std::vector<Float4>& inputs, std::string* log) {
  int fds[2];
  if (inputs.size() > size_t(kRenderSide) * kRenderSide || pipe(fds) != 0) {
    *log = "too many inputs, or no pipe";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::vector<float> pixels(size_t(kRenderSide) * kRenderSide * 4, 0.0f);
    const auto fail = [&](const std::string& why) {
      const uint32_t n = uint32_t(why.size());
      (void)!write(fds[1], "E", 1);
      (void)!write(fds[1], &n, 4);
      (void)!write(fds[1], why.data(), n);
      _exit(0);
    };
    OSMesaContext gl = OSMesaCreateContextExt(OSMESA_RGBA, 0, 0, 0, nullptr);
    if (!gl || !OSMesaMakeCurrent(gl, pixels.data(), GL_FLOAT, kRenderSide, kRenderSide))
      fail("no OSMesa context with a float colour buffer");
    const std::string source = FragmentShader(shader.text, shader.name, "gl_TexCoord[0]");
    const char* src = source.c_str();
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fragment, 1, &src, nullptr);
    glCompileShader(fragment);
    GLint ok = 0;
    glGetShaderiv(fragment, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char info[2048];
      glGetShaderInfoLog(fragment, sizeof info, nullptr, info);
      fail(std::string("compile: ") + info + "\n" + source);
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) fail("link failed");
    glUseProgram(program);
    int unit = 0;
    for (const ShaderParameterData& p : shader.parameters) {
      const GLint at = glGetUniformLocation(program, p.name.c_str());
      if (at < 0) fail("no uniform " + p.name);
      const zol::ZOLShaderParameter& r = p.record;
      if (r.kind == zol::kShaderMatrix33) {
        glUniformMatrix3fv(at, 1, GL_FALSE, reinterpret_cast<const float*>(p.data.data()));
        continue;
      }
      GLuint texture;
      glGenTextures(1, &texture);
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(r.target, texture);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      if (r.target == GL_TEXTURE_3D)
        glTexImage3D(r.target, GLint(r.level), GLint(r.internalFormat), GLsizei(r.width),
                     GLsizei(r.height), GLsizei(r.depth), GLint(r.border), r.format, r.type,
                     p.data.data());
      else
        glTexImage1D(r.target, GLint(r.level), GLint(r.internalFormat), GLsizei(r.width),
                     GLint(r.border), r.format, r.type, p.data.data());
      glTexParameteri(r.target, GL_TEXTURE_MIN_FILTER, GLint(r.minFilter));
      glTexParameteri(r.target, GL_TEXTURE_MAG_FILTER, GLint(r.magFilter));
      glTexParameteri(r.target, GL_TEXTURE_WRAP_S, GLint(r.wrapS));
      glTexParameteri(r.target, GL_TEXTURE_WRAP_T, GLint(r.wrapT));
      glTexParameteri(r.target, GL_TEXTURE_WRAP_R, GLint(r.wrapR));
      glUniform1i(at, unit++);
    }
    if (glGetError() != GL_NO_ERROR) fail("GL error while uploading");
    glViewport(0, 0, kRenderSide, kRenderSide);
    glBegin(GL_POINTS);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Float4& c = inputs[i];
      glTexCoord4f(c[0], c[1], c[2], c[3]);
      glVertex2f(-1.0f + (2.0f * float(i % kRenderSide) + 1.0f) / kRenderSide,
                 -1.0f + (2.0f * float(i / kRenderSide) + 1.0f) / kRenderSide);
    }
    glEnd();
    glFinish();
    (void)!write(fds[1], "P", 1);
    (void)!write(fds[1], pixels.data(), pixels.size() * sizeof(float));
    _exit(0);
  }
  close(fds[1]);
  std::vector<uint8_t> got;
  uint8_t buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    got.insert(got.end(), buffer, buffer + n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got.empty()) {
    *log = "the renderer's process ended without an answer";
    return {};
  }
  if (got[0] == 'E') {
    *log = std::string(got.begin() + 5, got.end());
    return {};
  }
  if (got.size() < 1 + 16 * inputs.size()) {
    *log = "the renderer's answer is short";
    return {};
  }
  std::vector<Float4> out(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i)
    std::memcpy(out[i].data(), got.data() + 1 + 16 * i, 16);
  return out;
}
#endif

}  // namespace zoltest
