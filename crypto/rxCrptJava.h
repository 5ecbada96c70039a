// The cryptor over the placeholder native bridge: keys it makes or opens are empty, so it refuses
// every payload unless given a valid plain key, and then answers empty payloads.
#pragma once

#include "rxJavaDummy.h"
#include "rxToolCrpt.h"

class TRxCrptJava final : public TRxToolCrpt<TrxJava> {
public:
    using TRxToolCrpt::TRxToolCrpt;
};
