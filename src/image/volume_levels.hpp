// The mip levels of a volume, for reading it at a distance without shimmer.
#pragma once

#include <vector>

#include "image/volume.hpp"

namespace duskloom::image {

// Every level below `base` down to 1x1x1, each a box filter of the one above (a side of odd
// length drops its last voxel, as for pictures).
std::vector<Volume> volume_mip_chain(const Volume& base);

}  // namespace duskloom::image
