// A shared library that loads but is no GPU driver: it defines none of the
// driver's entry points, for the damaged-driver cases of the tests.
extern "C" __attribute__((visibility("default"))) int not_a_driver()
{
    return 0;
}
