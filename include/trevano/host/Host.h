#pragma once

// The host layer: the stand-in for the phone's operating-system services.

#include "trevano/host/Accessory.h"
#include "trevano/host/Application.h"
#include "trevano/host/Files.h"
#include "trevano/host/FirmwareSignature.h"
#include "trevano/host/Log.h"
#include "trevano/host/MainQueue.h"
#include "trevano/host/NotificationCenter.h"
#include "trevano/host/Object.h"
