/* door game skeleton */
#include <stdio.h>

int main(void) { puts("Welcome to the door."); return 0; }
