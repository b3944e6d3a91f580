/* Stands in for the Tessik/Dovrane console library in tests: the same C entry points, which record
 * their calls in a log the test reads (standIn_CallLog), the handle "tessik_open" returns
 * (standIn_SetOpenHandle), and a hook that hands a report to the callback from a thread of its
 * own (standIn_Report). */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Turns the library's calls into lines of text in one log buffer and replays console reports to
   whoever registered. One callback with its user pointer is kept, whatever handle it came with;
   the mutex guards that pair and the writes to the log. A report goes from standIn_Report to
   Deliver on a new thread, which copies the pair under the lock and calls it after unlocking, so a
   callback may itself use entry points that log. Log, callback and open handle outlast a single
   test as long as the library stays loaded. */
struct TReport {
  int id;
  int type;
  const void* data;
};
typedef void (*TCallback)(const struct TReport* report, void* user);

static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static char gLog[65536];
static TCallback gCallback;
static void* gUser;
static int gOpenHandle = 7;

/* With `text` the format must begin with a %s conversion and take the numbers after it; with a
   null `text` it takes numbers only. Numbers the format does not use are ignored, so callers fill
   up with 0. */
static void Record(const char* format, const char* text, int a, int b, int c, int d) {
  char line[256];
  if (text) {
    snprintf(line, sizeof line, format, text, a, b, c, d);
  } else {
    snprintf(line, sizeof line, format, a, b, c, d);
  }
  pthread_mutex_lock(&gMutex);
  /* The 2 covers the newline and the terminating zero; a line that would not fit is dropped whole. */
  if (strlen(gLog) + strlen(line) + 2 < sizeof gLog) {
    strcat(gLog, line);
    strcat(gLog, "\n");
  }
  pthread_mutex_unlock(&gMutex);
}

int tessik_library_version(void) { return 0x0100; }
int tessik_open(const char* host, int receivePort, int sendPort) {
  Record("open %s %d %d", host, receivePort, sendPort, 0, 0);
  return gOpenHandle;
}
void tessik_close(int handle) { Record("close %d", 0, handle, 0, 0, 0); }
void tessik_register_callback(int handle, TCallback callback, void* user) {
  Record("register %d", 0, handle, 0, 0, 0);
  pthread_mutex_lock(&gMutex);
  gCallback = callback;
  gUser = user;
  pthread_mutex_unlock(&gMutex);
}
void tessik_unregister_callback(int handle) {
  /* Logged before locking, since Record takes the same non-recursive mutex. */
  Record("unregister %d", 0, handle, 0, 0, 0);
  pthread_mutex_lock(&gMutex);
  gCallback = 0;
  pthread_mutex_unlock(&gMutex);
}
void tessik_request(int handle, int what) { Record("request %d %d", 0, handle, what, 0, 0); }
void tessik_ctrl_led(int handle, int led, int color) { Record("led %d %d %d", 0, handle, led, color, 0); }
void tessik_ctrl_led_blink(int handle, int led, int on, int off, int speed) {
  char line[96];
  /* Record takes four numbers and this call has five, so the first four are formatted here and go
     in as text: "blink 7 15 1 0", then the speed 2. */
  snprintf(line, sizeof line, "blink %d %d %d %d", handle, led, on, off);
  Record("%s %d", line, speed, 0, 0, 0);
}
void tessik_remote_on(int handle, int module, int on) { (void)handle, (void)module, (void)on; }
void tessik_remote_cue(int handle, int module, int on) { (void)handle, (void)module, (void)on; }
void tessik_remote_cue_reset(int handle) { (void)handle; }
void tessik_auto_cue_announcer(int handle, int on) { (void)handle, (void)on; }
void tessik_auto_cue_crm(int handle, int on) { (void)handle, (void)on; }
void tessik_remote_non_stop(int handle, int on) { (void)handle, (void)on; }
void tessik_remote_comm(int handle, int on) { (void)handle, (void)on; }
void tessik_remote_cough(int handle, int on) { (void)handle, (void)on; }
void tessik_track_state(int handle, int module, int code) { Record("track %d %d %d", 0, handle, module, code, 0); }
int tessik_get_last_error(void) { return 0; }
void tessik_logging(int on) { (void)on; }

/* Test hooks. */
const char* standIn_CallLog(void) { return gLog; }
void standIn_ClearCallLog(void) {
  pthread_mutex_lock(&gMutex);
  gLog[0] = 0;
  pthread_mutex_unlock(&gMutex);
}
void standIn_SetOpenHandle(int handle) { gOpenHandle = handle; }

static void* Deliver(void* argument) {
  const struct TReport* report = (const struct TReport*)argument;
  pthread_mutex_lock(&gMutex);
  TCallback callback = gCallback;
  void* user = gUser;
  pthread_mutex_unlock(&gMutex);
  if (callback) callback(report, user);
  return 0;
}
/* Hands the report to the callback from a thread of the library's own and waits for it. */
void standIn_Report(int id, int type, const void* data) {
  struct TReport report = {id, type, data};
  pthread_t thread;
  /* Joining keeps `report` and the caller's data, often on the stack, alive until the callback has
     returned. */
  if (pthread_create(&thread, 0, Deliver, &report) == 0) pthread_join(thread, 0);
}
