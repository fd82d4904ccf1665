#pragma once

#include <optional>
#include <string_view>

namespace korvalin {

// Whether an OpenGL renderer's name (GL_RENDERER) is one drawn by the CPU.
bool isSoftwareGLRenderer(std::string_view renderer);

// Draws the windows with GTK's cairo renderer when its GL renderer would run
// in software: there the GL renderer's first frame spends most of its time
// compiling drawing programs on the CPU, and every later frame is slower too.
// A renderer the user chose with GSK_RENDERER is kept. Needs GTK initialised,
// and must run before the first window is shown.
void preferCairoOverSoftwareGL();

}  // namespace korvalin
