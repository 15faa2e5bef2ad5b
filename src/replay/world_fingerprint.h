// A fingerprint of every number the rules keep: each live entity and the match's own
// state, bit for bit, so that a difference in the last place of any float shows. Two
// runs of one replay must end on the same fingerprint on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

// FNV-1a over exact bits; add() folds more in, in the order given.
struct Fingerprint {
    uint64_t value = 1469598103934665603ull;

    void add(const void *data, size_t size);
    void add(float f) { add(&f, sizeof f); }
    void add(int i) { add(&i, sizeof i); }
};

// Folds the world as it stands into a fingerprint.
void addWorld(Fingerprint &world);
// The fingerprint of the world as it stands.
uint64_t worldFingerprint();
