// Placeholder: the state of this coder is defined by its owner.
#pragma once

namespace qz::codec {

struct StaticEncoder {};

}  // namespace qz::codec
