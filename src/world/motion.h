// Motion and collision of the whole pool: the once-per-frame update, the
// substep integrator and its collision query against the room, counter and racks.
#pragma once

// Contact codes of probeMove.
enum Contact {
    CONTACT_NONE = 0,
    CONTACT_RACK_FIRST = 1, // rack i is CONTACT_RACK_FIRST + i
    CONTACT_RACK_LAST = 8,
    CONTACT_RIGHT_WALL = 10,
    CONTACT_LEFT_WALL = 11,
    CONTACT_BACK_GLASS = 12,
    CONTACT_FRONT_EDGE = 13,
    CONTACT_CEILING = 14,
    CONTACT_COUNTER_BACK = 20,
    CONTACT_COUNTER_SIDE = 21,
    CONTACT_COUNTER_FRONT = 22,
};

void updateEntities();
void physicsStep(int self);
int probeMove(int who, float dx, float dy, float dz);
