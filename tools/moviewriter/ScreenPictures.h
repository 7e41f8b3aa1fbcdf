// Deterministic pictures for screen-codec tests, benchmarks and demo movies,
// in the DIB layout of ScreenEncoder (rows padded to 4 bytes; 8-bit pixels
// are indices into a 3-3-2 colour cube, 16-bit pixels are 5-5-5).
#pragma once

#include <cstdint>
#include <vector>

// A desktop: a plain background with a few windows (title bar, border, lines
// of glyph-like text) and one small photo-like area.
std::vector<std::uint8_t> MakeScreenPicture(int width, int height, int bitCount, std::uint32_t seed);

// Every pixel random: the worst case for the codec.
std::vector<std::uint8_t> MakeNoisePicture(int width, int height, int bitCount, std::uint32_t seed);

// Repaints small rectangles (new background and text) until about
// `fraction` of the picture's pixels are covered, as typing or a tooltip does.
void ChangeScreenPicture(std::vector<std::uint8_t>& pixels, int width, int height, int bitCount, double fraction,
                         std::uint32_t seed);

// Typing into an editor window, one step per frame: frame 0 opens the window
// (a white page with a title bar, over a quarter of the picture); from then
// on every second frame adds one 5x7 glyph after the last, line by line, and
// a caret after the last glyph blinks twice a second at framesPerSecond.
// Frames in between change only the caret, if anything.
void TypeOnScreenPicture(std::vector<std::uint8_t>& pixels, int width, int height, int bitCount, int frame,
                         int framesPerSecond);
