#include "shell/assets.h"
#include "shell/match_flow.h"

int main()
{
    startUp();
    runMatchFlow();
}
