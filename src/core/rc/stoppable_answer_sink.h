#pragma once

// An answer sink (ApiAnswerSink) that may decide, while the answer arrives, that it wants no
// more of it: what came could not be read, or its reader was given up on. The request then ends
// at once with its connection, instead of reading on to the answer's end or bound (for an
// answer without end, a gigabyte read for nothing).
class StoppableAnswerSink {
public:
    virtual ~StoppableAnswerSink() = default;
    // Asked on the thread that reads the answer, after each piece; once true, stays true.
    virtual bool wantsNoMore() const = 0;
};
