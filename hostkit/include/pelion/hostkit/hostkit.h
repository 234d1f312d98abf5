// The host kit: a complete host of the library as a C++ library.
#pragma once

#include "pelion/hostkit/host.h"
#include "pelion/hostkit/library.h"
#include "pelion/hostkit/service_log.h"
#include "pelion/hostkit/value.h"
#include "pelion/hostkit/variables.h"
#include "pelion/hostkit/window.h"
#include "pelion/hostkit/window_set.h"
