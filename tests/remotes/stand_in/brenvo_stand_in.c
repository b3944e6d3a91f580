/* Stands in for the Brenvo console library in tests: the same C entry points, which record their
 * calls in a log the test reads (standIn_CallLog), and a hook that fires the switch callback from a
 * thread of its own (standIn_FireSwitch, standIn_FireEncoder) and tells when it last called the switch
 * callback (standIn_LastSwitchCallNs). Built a second time without "brenvoEnableLogging"
 * (BRENVO_STAND_IN_PARTIAL) as a library that lacks an entry point.
 *
 * For trying the program by hand: with BRENVO_STAND_IN_LOG set, every call is also appended to
 * that file; with BRENVO_STAND_IN_FIFO set, the console's events are read from that named pipe,
 * one a line ("switch SIGNAL 0|1", "encoder DIRECTION VALUE"), once the console is open. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void (*TSwitchCallback)(int signal, unsigned char state, void* user);
typedef void (*TEncoderCallback)(int direction, unsigned char value, void* user);

static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static char gLog[65536];
static TSwitchCallback gSwitch;
static void* gSwitchUser;
static TEncoderCallback gEncoder;
static void* gEncoderUser;
static int gOpenStatus;

static void Record(const char* format, int a, int b, int c, int d) {
  char line[128];
  snprintf(line, sizeof line, format, a, b, c, d);
  pthread_mutex_lock(&gMutex);
  if (strlen(gLog) + strlen(line) + 2 < sizeof gLog) {
    strcat(gLog, line);
    strcat(gLog, "\n");
  }
  const char* path = getenv("BRENVO_STAND_IN_LOG");
  FILE* file = path ? fopen(path, "a") : 0;
  if (file) {
    fprintf(file, "%s\n", line);
    fclose(file);
  }
  pthread_mutex_unlock(&gMutex);
}

static void StartPipeReader(void);

int brenvoOpen(void) {
  Record("Open", 0, 0, 0, 0);
  if (gOpenStatus == 0) StartPipeReader();
  return gOpenStatus;
}
void brenvoClose(void) { Record("Close", 0, 0, 0, 0); }
void brenvoSetLed(int led, unsigned char color) { Record("SetLed %d %d", led, color, 0, 0); }
void brenvoSetLedBlink(int led, unsigned char on, unsigned char off, unsigned char speed) {
  Record("SetLedBlink %d %d %d %d", led, on, off, speed);
}
int brenvoGetControlSignal(int signal) { return signal < 0; }
int brenvoGetRawControlData(unsigned char* data, int size) { return data && size > 0 ? 0 : -1; }
int brenvoGetLibraryVersion(void) { return 0x0100; }
int brenvoGetFirmwareVersion(void) { return 0x0100; }
void brenvoSetControlSignalChangeCB(TSwitchCallback callback, void* user) {
  Record("SetControlSignalChangeCB", 0, 0, 0, 0);
  pthread_mutex_lock(&gMutex);
  gSwitch = callback;
  gSwitchUser = user;
  pthread_mutex_unlock(&gMutex);
}
void brenvoClearControlSignalChangeCB(void) {
  Record("ClearControlSignalChangeCB", 0, 0, 0, 0);
  pthread_mutex_lock(&gMutex);
  gSwitch = 0;
  pthread_mutex_unlock(&gMutex);
}
void brenvoSetEncoderChangeCB(TEncoderCallback callback, void* user) {
  Record("SetEncoderChangeCB", 0, 0, 0, 0);
  pthread_mutex_lock(&gMutex);
  gEncoder = callback;
  gEncoderUser = user;
  pthread_mutex_unlock(&gMutex);
}
void brenvoClearEncoderChangeCB(void) {
  Record("ClearEncoderChangeCB", 0, 0, 0, 0);
  pthread_mutex_lock(&gMutex);
  gEncoder = 0;
  pthread_mutex_unlock(&gMutex);
}
void brenvoSetReadMode(int mode) { Record("SetReadMode %d", mode, 0, 0, 0); }
int brenvoGetLastError(void) { return 0; }
#ifndef BRENVO_STAND_IN_PARTIAL
void brenvoEnableLogging(unsigned char on) { Record("EnableLogging %d", on, 0, 0, 0); }
#endif

/* Test hooks. */
const char* standIn_CallLog(void) { return gLog; }
void standIn_ClearCallLog(void) {
  pthread_mutex_lock(&gMutex);
  gLog[0] = 0;
  pthread_mutex_unlock(&gMutex);
}
void standIn_SetOpenStatus(int status) { gOpenStatus = status; }

struct TSwitchEvent {
  int signal;
  unsigned char state;
};
/* When the last switch callback was entered (CLOCK_MONOTONIC), for timing what follows it. */
static struct timespec gLastSwitchCall;
static void* FireSwitch(void* argument) {
  struct TSwitchEvent* event = (struct TSwitchEvent*)argument;
  pthread_mutex_lock(&gMutex);
  TSwitchCallback callback = gSwitch;
  void* user = gSwitchUser;
  clock_gettime(CLOCK_MONOTONIC, &gLastSwitchCall);
  pthread_mutex_unlock(&gMutex);
  if (callback) callback(event->signal, event->state, user);
  return 0;
}
/* The time of the last switch callback in nanoseconds of CLOCK_MONOTONIC. */
long long standIn_LastSwitchCallNs(void) {
  pthread_mutex_lock(&gMutex);
  const long long ns = (long long)gLastSwitchCall.tv_sec * 1000000000LL + gLastSwitchCall.tv_nsec;
  pthread_mutex_unlock(&gMutex);
  return ns;
}
/* Calls the switch callback from a thread of the library's own and waits for it. */
void standIn_FireSwitch(int signal, unsigned char state) {
  struct TSwitchEvent event = {signal, state};
  pthread_t thread;
  if (pthread_create(&thread, 0, FireSwitch, &event) == 0) pthread_join(thread, 0);
}

struct TEncoderEvent {
  int direction;
  unsigned char value;
};
static void* FireEncoder(void* argument) {
  struct TEncoderEvent* event = (struct TEncoderEvent*)argument;
  pthread_mutex_lock(&gMutex);
  TEncoderCallback callback = gEncoder;
  void* user = gEncoderUser;
  pthread_mutex_unlock(&gMutex);
  if (callback) callback(event->direction, event->value, user);
  return 0;
}
/* Calls the encoder callback from a thread of the library's own and waits for it. */
void standIn_FireEncoder(int direction, unsigned char value) {
  struct TEncoderEvent event = {direction, value};
  pthread_t thread;
  if (pthread_create(&thread, 0, FireEncoder, &event) == 0) pthread_join(thread, 0);
}

/* The events of the named pipe, for as long as the process runs (one reader per process). */
static void* ReadPipe(void* argument) {
  const char* path = (const char*)argument;
  for (;;) {
    FILE* pipe = fopen(path, "r");
    if (!pipe) return 0;
    char line[128];
    while (fgets(line, sizeof line, pipe)) {
      int a = 0, b = 0;
      if (sscanf(line, "switch %d %d", &a, &b) == 2) {
        standIn_FireSwitch(a, (unsigned char)b);
      } else if (sscanf(line, "encoder %d %d", &a, &b) == 2) {
        standIn_FireEncoder(a, (unsigned char)b);
      }
    }
    fclose(pipe);
  }
}
static void StartPipeReader(void) {
  static int started;
  const char* path = getenv("BRENVO_STAND_IN_FIFO");
  if (!path || started) return;
  started = 1;
  pthread_t thread;
  if (pthread_create(&thread, 0, ReadPipe, (void*)path) == 0) pthread_detach(thread);
}
