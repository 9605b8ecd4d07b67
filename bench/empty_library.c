/* A library with nothing in it: what loading and unloading costs by itself. */
