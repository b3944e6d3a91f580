/* Stands in for the K8055 board library in tests: four boards at addresses 0 to 3 whose inputs the
 * test sets (standIn_SetInputs) and whose outputs it reads (standIn_Outputs). Every call is
 * recorded with the current device (standIn_CallLog); a call that overlaps another, or that uses a
 * current device another thread chose, counts as a violation (standIn_Violations). */
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static char gLog[1 << 20];
static int gBusy;
static int gViolations;
static long gCurrent = -1;
static pthread_t gCurrentChooser;
static int gOpen[4];
static long gInputs[4];
static long gOutputs[4];
static long gOpenResult[4] = {0, 1, 2, 3};

static void Record(const char* call, long a) {
  char line[96];
  snprintf(line, sizeof line, "%s %ld %ld\n", call, gCurrent, a);
  if (strlen(gLog) + strlen(line) < sizeof gLog) strcat(gLog, line);
}

/* Enters a call: flags an overlap, and with `needsCurrent` a current device chosen by another
 * thread than the caller (each remote chooses its board before it uses it). */
static void Enter(const char* call, long a, int needsCurrent) {
  if (__atomic_exchange_n(&gBusy, 1, __ATOMIC_ACQ_REL)) __atomic_add_fetch(&gViolations, 1, __ATOMIC_ACQ_REL);
  usleep(100); /* widens the window in which an overlapping call would be seen */
  pthread_mutex_lock(&gMutex);
  if (needsCurrent && (gCurrent < 0 || !pthread_equal(gCurrentChooser, pthread_self()))) ++gViolations;
  Record(call, a);
  pthread_mutex_unlock(&gMutex);
}
static void Leave(void) { __atomic_store_n(&gBusy, 0, __ATOMIC_RELEASE); }
static int Valid(long d) { return d >= 0 && d < 4; }

long OpenDevice(long address) {
  long result = -1;
  Enter("OpenDevice", address, 0);
  pthread_mutex_lock(&gMutex);
  if (Valid(address)) {
    result = gOpenResult[address];
    if (result == address) {
      gOpen[address] = 1;
      gCurrent = address;
      gCurrentChooser = pthread_self();
    }
  }
  pthread_mutex_unlock(&gMutex);
  Leave();
  return result;
}
long SetCurrentDevice(long address) {
  Enter("SetCurrentDevice", address, 0);
  pthread_mutex_lock(&gMutex);
  if (Valid(address) && gOpen[address]) {
    gCurrent = address;
    gCurrentChooser = pthread_self();
  }
  pthread_mutex_unlock(&gMutex);
  Leave();
  return gCurrent;
}
void CloseDevice(void) {
  Enter("CloseDevice", 0, 1);
  pthread_mutex_lock(&gMutex);
  if (Valid(gCurrent)) gOpen[gCurrent] = 0;
  gCurrent = -1;
  pthread_mutex_unlock(&gMutex);
  Leave();
}
long ReadAllDigital(void) {
  long inputs = 0;
  Enter("ReadAllDigital", 0, 1);
  pthread_mutex_lock(&gMutex);
  if (Valid(gCurrent)) inputs = gInputs[gCurrent];
  pthread_mutex_unlock(&gMutex);
  Leave();
  return inputs;
}
void SetDigitalChannel(long channel) {
  Enter("SetDigitalChannel", channel, 1);
  pthread_mutex_lock(&gMutex);
  if (Valid(gCurrent) && channel >= 1 && channel <= 8) gOutputs[gCurrent] |= 1L << (channel - 1);
  pthread_mutex_unlock(&gMutex);
  Leave();
}
void ClearDigitalChannel(long channel) {
  Enter("ClearDigitalChannel", channel, 1);
  pthread_mutex_lock(&gMutex);
  if (Valid(gCurrent) && channel >= 1 && channel <= 8) gOutputs[gCurrent] &= ~(1L << (channel - 1));
  pthread_mutex_unlock(&gMutex);
  Leave();
}
void ClearAllDigital(void) {
  Enter("ClearAllDigital", 0, 1);
  pthread_mutex_lock(&gMutex);
  if (Valid(gCurrent)) gOutputs[gCurrent] = 0;
  pthread_mutex_unlock(&gMutex);
  Leave();
}

/* Test hooks. */
void standIn_SetInputs(long address, long inputs) {
  pthread_mutex_lock(&gMutex);
  if (Valid(address)) gInputs[address] = inputs;
  pthread_mutex_unlock(&gMutex);
}
long standIn_Outputs(long address) {
  long outputs;
  pthread_mutex_lock(&gMutex);
  outputs = Valid(address) ? gOutputs[address] : 0;
  pthread_mutex_unlock(&gMutex);
  return outputs;
}
/* What OpenDevice returns for the address (the address itself: the board is there). */
void standIn_SetOpenResult(long address, long result) {
  pthread_mutex_lock(&gMutex);
  if (Valid(address)) gOpenResult[address] = result;
  pthread_mutex_unlock(&gMutex);
}
int standIn_IsOpen(long address) {
  int open;
  pthread_mutex_lock(&gMutex);
  open = Valid(address) && gOpen[address];
  pthread_mutex_unlock(&gMutex);
  return open;
}
int standIn_Violations(void) { return __atomic_load_n(&gViolations, __ATOMIC_ACQUIRE); }
/* Copies the log into `buffer` (cut to `size`) and empties it. */
void standIn_TakeCallLog(char* buffer, int size) {
  pthread_mutex_lock(&gMutex);
  snprintf(buffer, (size_t)size, "%s", gLog);
  gLog[0] = 0;
  pthread_mutex_unlock(&gMutex);
}
