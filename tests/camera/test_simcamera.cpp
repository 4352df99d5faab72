// The simulated cameras' frame buffers: a small ring, each buffer filled
// once for a scene and handed over again while the scene stays, never
// refilled while a holder reads it.
#include "platform/cameras/simcamera.h"

#include <gtest/gtest.h>

using camsdk::SimCamera;

namespace {

SimCamera::Frame frameOf(int width, int height, int grey, uint32_t counter = 1)
{
    SimCamera::Frame f;
    f.width = width;
    f.height = height;
    f.grey = grey;
    f.counter = counter;
    return f;
}

// Every pixel of the bytes is the scene's grey value, or its colour.
bool holdsScene(const std::vector<uint8_t>& bytes, int width, int height, uint8_t v, bool rgb)
{
    uint8_t c[3] = {v, v, v};
    if (rgb)
        SimCamera::colourOf(v, c);
    const size_t n = size_t(width) * size_t(height) * (rgb ? 3 : 1);
    if (bytes.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != c[rgb ? i % 3 : 0])
            return false;
    return true;
}

} // namespace

TEST(SimCameraRing, AFrameHoldsItsSceneWhateverItsSizeAndTheSameSceneIsNotMadeAgain)
{
    struct Case {
        int width, height;
        bool rgb;
    };
    // Odd sizes: the colour pattern is doubled from its start, not per byte.
    const Case cases[] = {{1, 1, true}, {2, 1, true}, {7, 5, true}, {2448, 2048, true}, {33, 17, false}, {0, 0, true}};
    for (const Case& c : cases) {
        SimCamera cam(camsdk::SimSpec{});
        const SimCamera::FrameBytes first = cam.frameBytes(frameOf(c.width, c.height, 200), c.rgb);
        EXPECT_TRUE(holdsScene(*first, c.width, c.height, 200, c.rgb)) << c.width << 'x' << c.height;
        // The next frames of the scene: the buffer already filled.
        for (uint32_t n = 2; n < 6; ++n)
            EXPECT_EQ(cam.frameBytes(frameOf(c.width, c.height, 200, n), c.rgb), first);
        EXPECT_EQ(cam.buffersFilled(), 1u);
        // Another layout or size is another scene.
        EXPECT_NE(cam.frameBytes(frameOf(c.width + 1, c.height, 200), c.rgb), first);
        EXPECT_EQ(cam.buffersFilled(), 2u);
    }
}

TEST(SimCameraRing, ABufferStillHeldIsNeverFilledAgain)
{
    SimCamera cam(camsdk::SimSpec{});
    // Frames whose grey follows the counter: a new scene each.
    const SimCamera::FrameBytes held = cam.frameBytes(frameOf(16, 8, -1, 1), true);
    const std::vector<uint8_t> before = *held;
    std::vector<SimCamera::FrameBytes> alsoHeld;
    for (uint32_t n = 2; n < 12; ++n) {
        const SimCamera::FrameBytes b = cam.frameBytes(frameOf(16, 8, -1, n), true);
        EXPECT_TRUE(holdsScene(*b, 16, 8, SimCamera::pixelValue(n), true)) << n;
        EXPECT_NE(b, held);
        if (n < 4)
            alsoHeld.push_back(b); // with these, every buffer of the ring is held
    }
    EXPECT_EQ(*held, before);
    for (size_t i = 0; i < alsoHeld.size(); ++i)
        EXPECT_TRUE(holdsScene(*alsoHeld[i], 16, 8, SimCamera::pixelValue(uint32_t(i) + 2), true)) << i;
    // Released, the buffers are filled again rather than made anew.
    alsoHeld.clear();
    const uint32_t filled = cam.buffersFilled();
    cam.frameBytes(frameOf(16, 8, -1, 100), true);
    EXPECT_EQ(cam.buffersFilled(), filled + 1);
}
