// The callback record handed to the engine's ffmpeg_main, as the engine library declares it.
#pragma once

#include "qvengine.h"
