// Icon resources by id: the same picture at several sizes, each as the bytes
// of a PNG file, smallest first.
#pragma once

#include <span>
#include <vector>

struct IconImage {
  int size;  // width and height in pixels
  std::span<const unsigned char> png;
};

// Empty for an unknown id.
std::vector<IconImage> LoadIconResource(unsigned id);
