// The cryptor over the local command-line tool rxCore.jar.
#pragma once

#include "rxToolCrpt.h"
#include "rxWinCmd.h"

class TRxCrptWin final : public TRxToolCrpt<TrxWinCmd> {
public:
    using TRxToolCrpt::TRxToolCrpt;
};
