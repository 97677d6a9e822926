#pragma once

class Worker;

// Waits for `worker` to finish while the rest of the program goes on (user
// input passes; see LocalWait). False when the application quit the wait
// first: the caller then stops the work.
bool waitForWorker(Worker &worker);
