/*
 * Feeds OpenGL renderer strings to isSoftwareGLRenderer and expects true where the string names a
 * software rasterizer, printing the string when a row fails.
 */
#include <gtest/gtest.h>

#include "shell/RendererChoice.h"

namespace korvalin {
namespace {

TEST(RendererChoiceTest, TellsSoftwareRenderersFromHardwareOnes) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // The AMD row mentions LLVM yet counts as hardware, so LLVM alone must not decide.
    for (const Case& each : std::initializer_list<Case>{
             {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
             {"softpipe", true},
             {"Software Rasterizer (swrast)", true},
             {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
             {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
             {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
             {"virgl (llvmpipe)", true},
             {"", false},
         })
        EXPECT_EQ(isSoftwareGLRenderer(each.renderer), each.software) << each.renderer;
}

}  // namespace
}  // namespace korvalin
