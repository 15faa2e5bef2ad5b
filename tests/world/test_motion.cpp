/*
 * Checks the contact codes that probeMove reports against the room, the counter and the racks. It
 * also checks what physicsStep does on contact: glass cracks, rack tosses, floor bounces,
 * settling, trail puffs and float-by-float arithmetic. The last tests cover how updateEntities
 * places attached followers and how it treats brains it does not know. Racks exist only once
 * buildRacks fills racks, which SetUp empties to -1.
 */
#include "game_fixture.h"

#include <cmath>

#include "rules/racks.h"
#include "world/behaviours.h"
#include "world/motion.h"

namespace {

// A moving entity under the physics brain with one substep.
int body(float x, float y, float z, float vx, float vy, float vz, int kind = COLLIDE_NONE)
{
    // Cell 1 and spawn's default of one substep; tests set gravity and substeps where they need
    // them.
    int id = spawnEntity(x, y, z, 1, vx, vy, vz);
    entityPool[id].brain = BRAIN_PHYSICS;
    entityPool[id].collisionKind = kind;
    return id;
}

void buildRacks()
{
    for (int k = 0; k < RACK_COUNT; k++) {
        racks[k] = spawnRack(rackPlacements[k].column, rackPlacements[k].row, rackPlacements[k].width, texRack[k]);
    }
}

} // namespace

using Motion = GameTest;

TEST_F(Motion, ProbeContactsAtTheRoomBoundsAreInclusive)
{
    const struct {
        float x, y, z, dx, dy, dz;
        int contact;
    } cases[] = {
        {1270, 500, 50, 6, 0, 0, CONTACT_RIGHT_WALL}, {1270, 500, 50, 5.5f, 0, 0, CONTACT_NONE},
        {10, 500, 50, -6, 0, 0, CONTACT_LEFT_WALL},   {10, 500, 50, -5.5f, 0, 0, CONTACT_NONE},
        {500, 330, 50, 0, -10, 0, CONTACT_BACK_GLASS}, {500, 330, 50, 0, -9.5f, 0, CONTACT_NONE},
        {500, 950, 50, 0, 6, 0, CONTACT_FRONT_EDGE},  {500, 950, 50, 0, 5.5f, 0, CONTACT_NONE},
        {500, 600, 250, 0, 0, 10, CONTACT_CEILING},   {500, 600, 250, 0, 0, 9.5f, CONTACT_NONE},
        // The glass is tested before the counter, so the counter's back box never wins at y 320.
        {900, 330, 10, 0, -10, 0, CONTACT_BACK_GLASS}, {900, 336, 60, 0, 0, 0, CONTACT_COUNTER_BACK},
        {900, 336, 61, 0, 0, 0, CONTACT_NONE},         {1124, 724, -50, 0, 0, 0, CONTACT_COUNTER_SIDE},
        {1173, 716, 0, 0, 0, 0, CONTACT_COUNTER_FRONT}, {1275, 724, 0, 0, 0, 0, CONTACT_COUNTER_FRONT},
        {1122, 500, 0, 0, 0, 0, CONTACT_NONE},
    };
    // Each pair first moves the probe exactly onto a bound, then half a pixel short of it: x 1270
    // + 6 reaches 1276 and meets the right wall, while + 5.5 reaches 1275.5 and meets nothing. The
    // counter cases probe with no move.
    for (const auto &c : cases) {
        int id = place(c.x, c.y, c.z);
        EXPECT_EQ(probeMove(id, c.dx, c.dy, c.dz), c.contact) << c.x << "," << c.y << "," << c.z;
        resetEntity(id);
    }
}

TEST_F(Motion, CounterContactsPrintTheirLine)
{
    int id = place(1000, 330, 10);
    // Each counter contact prints a numbered line; in a fresh test the three kinds print 1, 2 and
    // 3.
    testing::internal::CaptureStdout();
    EXPECT_EQ(probeMove(id, 0, 0, 0), CONTACT_COUNTER_BACK);
    entityPool[id].x = 1150;
    entityPool[id].y = 500;
    EXPECT_EQ(probeMove(id, 0, 0, 0), CONTACT_COUNTER_SIDE);
    entityPool[id].x = 1200;
    entityPool[id].y = 720;
    EXPECT_EQ(probeMove(id, 0, 0, 0), CONTACT_COUNTER_FRONT);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "* COUNTER CONTACT #1 *\n* COUNTER CONTACT #2 *\n* COUNTER CONTACT #3 *\n");
}

TEST_F(Motion, RacksAreMetInIndexOrderAndOnlyOnceBuilt)
{
    int id = place(300, 380, 50);
    EXPECT_EQ(probeMove(id, 0, 0, 0), CONTACT_NONE) << "no racks before the scene build";
    buildRacks();
    // Rack 0 spans x 172..500 and y 356..380; rack 2 x 172..872, y 468..492.
    const struct {
        float x, y, z;
        int contact;
    } cases[] = {
        {172, 380, 0, 1},   {500, 356, 96, 1}, {501, 370, 0, 0}, {300, 355, 0, 0},
        {300, 381, 0, 0},   {300, 370, 97, 0}, {872, 492, 0, 3}, {600, 370, -40, 2},
    };
    // The contact is the rack's index plus one, so 1 is rack 0 and 3 is rack 2. Edges are
    // inclusive: x 172 and 500, y 356 and 380, and z up to 96 meet rack 0, while 501, 355, 381 and
    // 97 miss. A z of -40 still meets a rack.
    for (const auto &c : cases) {
        entityPool[id].x = c.x;
        entityPool[id].y = c.y;
        entityPool[id].z = c.z;
        EXPECT_EQ(probeMove(id, 0, 0, 0), c.contact) << c.x << "," << c.y << "," << c.z;
    }
}

TEST_F(Motion, GlassCracksOnlyLowAndLeftAndShakes)
{
    const struct {
        float x, z;
        bool cracks;
    } cases[] = {{879, 159, true}, {880, 159, false}, {879, 160, false}, {400, 0.5f, true}};
    // Only a ball left of x 880 and below z 160 cracks the glass, adding one crack, 5000 to
    // scorePending and 20 shake frames. Crack or not, its vy of -5 comes back as +3.5, and y keeps
    // 322.
    for (const auto &c : cases) {
        // resetMatch clears the cracks and the pending score between cases; the shake is zeroed by
        // hand, as SetUp also does.
        resetMatch();
        shakeFrames = 0;
        int ball = body(c.x, 322, c.z, 0, -5, 0, COLLIDE_BALL);
        physicsStep(ball);
        EXPECT_EQ(glassCracks, c.cracks ? 1 : 0) << c.x << "," << c.z;
        EXPECT_EQ(scorePending, c.cracks ? 5000 : 0);
        EXPECT_EQ(shakeFrames, c.cracks ? 20 : 0);
        EXPECT_FLOAT_EQ(entityPool[ball].vy, 3.5f);
        EXPECT_EQ(entityPool[ball].y, 322.0f) << "a blocked axis does not move";
    }
    // A non-ball never cracks.
    resetMatch();
    int item = body(400, 322, 10, 0, -5, 0, COLLIDE_ITEM);
    physicsStep(item);
    EXPECT_EQ(glassCracks, 0);
}

TEST_F(Motion, RackContactOnEachAxisTossesForBallsOnly)
{
    buildRacks();
    const struct {
        float x, y, z, vx, vy, vz;
    } approaches[] = {
        {165, 370, 50, 10, 0, 0},  // from the left along x
        {300, 390, 50, 0, -12, 0}, // from the front along y
        {300, 370, 110, 0, 0, -20}, // from above along z
    };
    // Each approach reaches rack 0 (x 172..500, y 356..380) along one axis only: 165 + 10 = 175
    // along x, 390 - 12 = 378 along y, 110 - 20 = 90 along z.
    for (const auto &a : approaches) {
        for (int kind : {COLLIDE_BALL, COLLIDE_ITEM}) {
            shakeFrames = 0;
            int id = body(a.x, a.y, a.z, a.vx, a.vy, a.vz, kind);
            physicsStep(id);
            // tossRackItems always sets the shake to 10, so it tells whether the hook ran.
            EXPECT_EQ(shakeFrames, kind == COLLIDE_BALL ? 10 : 0) << a.x << "," << a.y << "," << a.z;
            resetEntity(id);
        }
    }
}

TEST_F(Motion, FloorBounceSettlesAndMarksAnUnjudgedActiveBall)
{
    int id = body(500, 600, 1, 0, 0, -3);
    entityPool[id].gravity = 1;
    // z 1 - 3 = -2 is below the floor, so z is set to 0 and vz becomes -3 × -0.5 - 0.1 = 1.4.
    physicsStep(id);
    EXPECT_EQ(entityPool[id].z, 0.0f);
    EXPECT_EQ(entityPool[id].vz, 1.4f);

    // Only an active ball whose call is still open is marked as touching the floor first.
    for (int call : {0, 1, 2}) {
        int ball = body(150, 568, 1, -5, 0, -3, COLLIDE_BALL);
        entityPool[ball].pitchCall = call;
        activeBall = ball;
        // A pitchCall of 0 on the active ball becomes -1 when the ball reaches the floor; calls of
        // 1 and 2 are left as they are.
        physicsStep(ball);
        EXPECT_EQ(entityPool[ball].pitchCall, call == 0 ? -1 : call);
    }
    int other = body(150, 568, 1, -5, 0, -3, COLLIDE_BALL);
    physicsStep(other);
    EXPECT_EQ(entityPool[other].pitchCall, 0) << "not the active ball";
}

TEST_F(Motion, SettledEntityStopsSpinningAndIsStillIntegrated)
{
    int id = body(500, 600, 0, 3, -2, 0);
    Entity &e = entityPool[id];
    e.gravity = 1;
    e.spin = 4;
    e.substeps = 2;
    // After 100 steps the body rests at z 0 with its spin and vx gone, yet it stays in use and its
    // vz is near -1/15 rather than 0.
    for (int frame = 0; frame < 100; frame++) physicsStep(id);
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_EQ(e.spin, 0.0f);
    EXPECT_LT(std::fabs(e.vx), 1e-6f);
    EXPECT_NEAR(e.vz, -1.0f / 15.0f, 1e-3f);
    EXPECT_TRUE(e.inUse);
}

TEST_F(Motion, ArithmeticIsSinglePrecisionStepByStep)
{
    // Values chosen so that double or fused arithmetic would round differently.
    int id = body(100.1f, 600.3f, 0.7f, 3.3f, -1.7f, -2.9f);
    Entity &e = entityPool[id];
    e.gravity = 1;
    e.spin = 0.3f;
    physicsStep(id);
    // volatile rounds each sum and product to float before the next one, as the expected values
    // need; e.z is 0 because 0.7 - 2.9 lands below the floor.
    volatile float x = 100.1f, vx = 3.3f;
    x = x + vx;
    EXPECT_EQ(e.x, static_cast<float>(x));
    volatile float z = 0.7f, vz = -2.9f;
    z = z + vz; // below the floor
    volatile float bounced = vz * -0.5f;
    bounced = bounced - 0.1f;
    EXPECT_EQ(e.z, 0.0f);
    EXPECT_EQ(e.vz, static_cast<float>(bounced));
    volatile float vy = -1.7f;
    vy = vy * 0.6f;
    EXPECT_EQ(e.vy, static_cast<float>(vy));
}

TEST_F(Motion, TrailPuffsPerSubstepOnlyAboveHalfASpeed)
{
    const struct {
        float vx, vy, vz;
        int substeps;
        int puffs;
    } cases[] = {{-10, 0, 0, 1, 1}, {-10, 0, 0, 3, 3}, {0.5f, 0.5f, 0.5f, 1, 0}, {0, 0, -0.51f, 1, 1}};
    for (const auto &c : cases) {
        resetMatch();
        int ball = body(600, 568, 100, c.vx, c.vy, c.vz, COLLIDE_BALL);
        entityPool[ball].substeps = c.substeps;
        activeBall = ball;
        physicsStep(ball);
        int puffs = 0;
        // Puffs are the live fade-brain entities. A speed of 0.5 on every axis gives none, while
        // 0.51 on one axis gives one, though the first is the larger combined speed. So a single
        // axis above 0.5 decides, and three substeps give three puffs.
        for (const Entity &e : entityPool) puffs += e.inUse && e.brain == BRAIN_FADE;
        EXPECT_EQ(puffs, c.puffs) << c.vx << " " << c.substeps;
    }
}

TEST_F(Motion, FollowersTakeTheLeadersOldPlaceWhateverTheSlotOrder)
{
    // Follower in a lower slot than its leader, and another in a higher one.
    int lowFollower = place(0, 0, 0);
    int leader = body(300, 600, 50, 5, 2, 0);
    int highFollower = place(0, 0, 0);
    int leader2 = body(700, 600, 50, -5, 0, 0);
    entityPool[leader].attached = lowFollower;
    entityPool[leader2].attached = highFollower;
    entityPool[lowFollower].inUse = 0; // the follower's own liveness is not looked at
    updateEntities();
    // The follower takes the leader's place from before this update, less 1 in y and 6 in z (300,
    // 599, 44), while the leader moves on to 305. This holds whether the follower's slot is lower
    // or higher than the leader's.
    EXPECT_EQ(entityPool[lowFollower].x, 300.0f);
    EXPECT_EQ(entityPool[lowFollower].y, 599.0f);
    EXPECT_EQ(entityPool[lowFollower].z, 44.0f);
    EXPECT_EQ(entityPool[highFollower].x, 700.0f);
    EXPECT_EQ(entityPool[leader].x, 305.0f);
    // A handle outside the pool is never written through.
    entityPool[leader].attached = 900;
    updateEntities();
}

TEST_F(Motion, UnknownBrainsDoNothingButStillPlaceFollowers)
{
    for (int brain : {2, 3, 11, -1}) {
        int id = place(300, 600, 10, 4, 4, 4);
        int follower = place(0, 0, 0);
        entityPool[id].brain = brain;
        entityPool[id].attached = follower;
        Entity before = entityPool[id];
        updateEntities();
        // Brains 2, 3, 11 and -1 leave every byte of the entity unchanged, its speed of 4
        // included, yet its follower is still moved to the entity's x of 300.
        EXPECT_EQ(memcmp(&before, &entityPool[id], sizeof before), 0) << brain;
        EXPECT_EQ(entityPool[follower].x, 300.0f);
        resetEntity(id);
        resetEntity(follower);
    }
}
