/*
 * Builds host frames, cuts board frames out of the byte stream and maps output and input words
 * through a WizardPara's polarity, backup and input-3 settings. Both directions use calcLRC;
 * FrameDecoder keeps unread bytes between start_ and fill_ in a fixed buffer. Every output helper
 * goes through outputCarrierBit and setOutputBit, and every input helper through the same input-3
 * mapping, so the cycle's word, the edge rule and the prohibits agree on which bit carries what.
 */
#include "monitor/ioframes.h"

#include "params/wizardpara.h"

#include <cstring>

// The sum wraps at 256: 5F 01 34 12 gives 0xA6.
uchar calcLRC(const uchar* data, unsigned short len)
{
    uchar sum = 0;
    for (unsigned short i = 0; i < len; ++i)
        sum = uchar(sum + data[i]);
    return sum;
}

namespace ioframe {

void hostFrameInto(uchar out[kHostFrameLen], int cmd, int value)
{
    out[0] = kHead;
    out[1] = uchar(cmd);
    // Low byte first, only 16 bits sent: cmd 1, value 0x1234 gives 5F 01 34 12 A6 F5.
    out[2] = uchar(value & 0xFF);
    out[3] = uchar((value >> 8) & 0xFF);
    out[4] = calcLRC(out, 4);
    out[5] = kTail;
}

QByteArray hostFrame(int cmd, int value)
{
    uchar f[kHostFrameLen];
    hostFrameInto(f, cmd, value);
    return QByteArray(reinterpret_cast<const char*>(f), kHostFrameLen);
}

int FrameDecoder::append(const char* bytes, int count)
{
    if (count <= 0)
        return 0;
    // Compacts only when the tail lacks room; what still does not fit is counted in dropped_ and
    // returned.
    if (fill_ + count > kCapacity)
        compact();
    const int take = qMin(count, kCapacity - fill_);
    std::memcpy(buf_ + fill_, bytes, size_t(take));
    fill_ += take;
    dropped_ += quint64(count - take);
    return count - take;
}

bool FrameDecoder::next(BoardFrame& frame)
{
    while (fill_ - start_ >= kBoardFrameLen) {
        const uchar* f = buf_ + start_;
        // Head, tail and sum must all match; otherwise one byte is skipped, so a frame starting
        // inside a bad one is still found.
        if (f[0] == kHead && f[7] == kTail && f[6] == calcLRC(f, 6)) {
            frame.cmd = f[1];
            std::memcpy(frame.data, f + 2, 4);
            start_ += kBoardFrameLen;
            return true;
        }
        ++start_;
        ++skipped_;
    }
    // The fewer than eight leftover bytes move to the front, leaving append the most room.
    compact();
    return false;
}

void FrameDecoder::compact()
{
    if (start_ == 0)
        return;
    std::memmove(buf_, buf_ + start_, size_t(fill_ - start_));
    fill_ -= start_;
    start_ = 0;
}

void FrameDecoder::clear()
{
    start_ = fill_ = 0;
}

int PollSchedule::next(int* tempIndex)
{
    // Counting starts at 1: pass 200 sends the first temperature read instead of a poll, pass 210
    // the second and resets, so the cycle repeats every 210 passes.
    ++counter_;
    if (counter_ == kFirstTempPass) {
        *tempIndex = 0;
        return CmdTemp0to7;
    }
    if (counter_ == kSecondTempPass) {
        *tempIndex = 8;
        counter_ = 0;
        return CmdTemp8to15;
    }
    return CmdPoll;
}

int outputCarrierBit(int n, const WizardPara& p)
{
    // With backup 2, output 1 is carried on bit 3 and bit 1 is left alone; backup 0 moves nothing.
    return p.enable_mold_backup != 0 && p.enable_mold_backup == n + 1 ? 3 : n;
}

int setOutputBit(int word, int n, int on, const WizardPara& p)
{
    if (n < 0 || n >= kOutputs)
        return word;
    // Polarity flips the level: an output with polarity 1 switched on clears its bit.
    const bool level = (on != 0) != (p.output_initial_state[n] != 0);
    const int bit = 1 << outputCarrierBit(n, p);
    return level ? (word | bit) : (word & ~bit);
}

bool outputActive(int word, int n, const WizardPara& p)
{
    if (n < 0 || n >= kOutputs)
        return false;
    const bool level = (word >> outputCarrierBit(n, p)) & 1;
    return level != (p.output_initial_state[n] != 0);
}

bool terminalActive(int word, int n, const WizardPara& p)
{
    const int backed = p.enable_mold_backup - 1;
    // Terminal 3 shows the backed-up output's function when backup is 1..9.
    if (n == 3 && backed >= 0 && backed < kOutputs)
        return outputActive(word, backed, p);
    return outputActive(word, n, p);
}

int effectiveInputs(int raw, const WizardPara& p)
{
    int word = raw;
    for (int i = 0; i < kInputs; ++i)
        if (p.input_inverted[i] != 0)
            word ^= 1 << i;
    const int use = p.enable_output_thimble_pulse;
    if (use != 0) {
        // 1 and 2 pick inputs 0 and 1, any other nonzero value input 2; bit 3, already inverted by
        // input 3's own setting, replaces the target's bit.
        const int target = use == 1 ? 0 : use == 2 ? 1 : 2;
        word = (word & ~(1 << target)) | (((word >> 3) & 1) << target);
    }
    return word;
}

namespace {

// The raw bit input i is read from: input 3 stands in for the configured one.
int inputSource(int i, const WizardPara& p)
{
    const int use = p.enable_output_thimble_pulse;
    const int target = use == 0 ? -1 : use == 1 ? 0 : use == 2 ? 1 : 2;
    return i == target ? 3 : i;
}

// Per input as the cycle sees it: its raw bit in `plain`, or in `inverted`
// for an inverted input.
int byInput(int plain, int inverted, const WizardPara& p)
{
    int word = 0;
    for (int i = 0; i < kInputs; ++i) {
        const int source = inputSource(i, p);
        const int bits = p.input_inverted[source] != 0 ? inverted : plain;
        word |= ((bits >> source) & 1) << i;
    }
    return word;
}

} // namespace

// An inverted input is inactive when its bit is 1.
int inactiveSeen(int seenLow, int seenHigh, const WizardPara& p) { return byInput(seenLow, seenHigh, p); }

// An inverted input becomes active when its bit falls.
int risenInputs(int rose, int fell, const WizardPara& p) { return byInput(rose, fell, p); }

int prohibitOutputs(int word, int outputs, const WizardPara& p)
{
    for (int o = 0; o < kOutputs; ++o)
        if ((outputs >> o) & 1)
            word = setOutputBit(word, o, 1, p);
    return word;
}

EdgeHold edgeHoldRule(const int prohibits[kInputs], const WizardPara& p)
{
    EdgeHold rule;
    for (int i = 0; i < kInputs; ++i) {
        const int outputs = prohibits[i];
        if (outputs == 0)
            continue;
        const int source = inputSource(i, p);
        int mask = 0;
        for (int o = 0; o < kOutputs; ++o)
            if ((outputs >> o) & 1)
                mask |= 1 << outputCarrierBit(o, p);
        // Outputs 0 and 2, polarity 0, no backup: mask 0b101, bits 0b101.
        const int bits = prohibitOutputs(0, outputs, p) & mask;
        int* m = p.input_inverted[source] != 0 ? rule.fallMask : rule.riseMask;
        int* b = p.input_inverted[source] != 0 ? rule.fallBits : rule.riseBits;
        // Two inputs on one bit (input 3 and the one it stands in for) force
        // both their outputs.
        b[source] = (b[source] & ~mask) | bits;
        m[source] |= mask;
    }
    return rule;
}

void edgeHoldForce(const EdgeHold& rule, int rose, int fell, int* mask, int* bits)
{
    for (int b = 0; b < EdgeHold::kBits; ++b) {
        if ((rose >> b) & 1) {
            *bits = (*bits & ~rule.riseMask[b]) | rule.riseBits[b];
            *mask |= rule.riseMask[b];
        }
        // Falls are applied after rises, so when a bit both rose and fell, its fall levels win
        // where the masks overlap.
        if ((fell >> b) & 1) {
            *bits = (*bits & ~rule.fallMask[b]) | rule.fallBits[b];
            *mask |= rule.fallMask[b];
        }
    }
}

} // namespace ioframe
