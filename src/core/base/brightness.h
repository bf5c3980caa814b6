#pragma once

// Whether a window is drawn light or dark.
enum class Brightness { light, dark };
