/*
 * Starts the test program by handing over to the registry.
 */
#include "TestRegistry.h"

int main(int argc, char *argv[])
{
    return pelko::test::runRegisteredTests(argc, argv);
}
