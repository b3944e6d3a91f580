/* Stands in for the port library in tests: 65536 port bytes that the test sets (standIn_SetPort)
 * and reads (standIn_Port), with the number of writes per port (standIn_Writes). A read-modify-write
 * is a read followed by a write of the same thread: a read or write of another thread on that port
 * in between counts as a violation (standIn_Violations). The partial build lacks "Out32". */
#include <pthread.h>
#include <sched.h>

static unsigned char gPorts[65536];
static long gWrites[65536];
static pthread_t gReader[65536];
static int gReading[65536];
static int gViolations;
static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;

short Inp32(short port) {
  unsigned short p = (unsigned short)port;
  pthread_mutex_lock(&gMutex);
  if (gReading[p] && !pthread_equal(gReader[p], pthread_self())) ++gViolations;
  gReader[p] = pthread_self();
  gReading[p] = 1;
  short value = (short)(0x5A00 | gPorts[p]); /* only the low byte is the port's */
  pthread_mutex_unlock(&gMutex);
  sched_yield(); /* widens the window in which another thread's access would be seen */
  return value;
}

#ifndef INPOUT_STAND_IN_PARTIAL
void Out32(short port, short value) {
  unsigned short p = (unsigned short)port;
  pthread_mutex_lock(&gMutex);
  if (gReading[p] && !pthread_equal(gReader[p], pthread_self())) ++gViolations;
  gReading[p] = 0;
  gPorts[p] = (unsigned char)(value & 0xFF);
  ++gWrites[p];
  pthread_mutex_unlock(&gMutex);
}
#endif

void standIn_SetPort(unsigned short port, unsigned char value) {
  pthread_mutex_lock(&gMutex);
  gPorts[port] = value;
  gWrites[port] = 0;
  gReading[port] = 0;
  pthread_mutex_unlock(&gMutex);
}
unsigned char standIn_Port(unsigned short port) {
  pthread_mutex_lock(&gMutex);
  unsigned char value = gPorts[port];
  pthread_mutex_unlock(&gMutex);
  return value;
}
long standIn_Writes(unsigned short port) {
  pthread_mutex_lock(&gMutex);
  long writes = gWrites[port];
  pthread_mutex_unlock(&gMutex);
  return writes;
}
int standIn_Violations(void) {
  pthread_mutex_lock(&gMutex);
  int violations = gViolations;
  pthread_mutex_unlock(&gMutex);
  return violations;
}
