#pragma once

#include <QString>

// The copy phase as the compare window shows it.
enum class TransferState { none, start, transferring, finish };

// "TransferState." and the value's name.
QString transferStateText(TransferState state);
