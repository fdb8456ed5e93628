// The one way to include Boost.Asio: Boost 1.74's awaitable header needs <utility> first under
// g++ 12 in C++20 mode.
#pragma once

#include <utility>
#include <boost/asio.hpp>
