/*
 * Names a copy phase as text; none and values outside the enumerators share the final return.
 */
#include "core/compare/transfer_state.h"

QString transferStateText(TransferState state) {
    switch (state) {
    case TransferState::none:
        break;
    case TransferState::start:
        return QStringLiteral("TransferState.start");
    case TransferState::transferring:
        return QStringLiteral("TransferState.transferring");
    case TransferState::finish:
        return QStringLiteral("TransferState.finish");
    }
    return QStringLiteral("TransferState.none");
}
