#pragma once
#include "vnt/Clock.h"
#include "vnt/Exception.h"
#include "vnt/HashCore.h"
#include "vnt/Logger.h"
#include "vnt/Properties.h"
#include "vnt/Serializable.h"
#include "vnt/String.h"
