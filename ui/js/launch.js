// The launch module of the pages. Its page and its events join with that page;
// until then the boot has nothing of it to wait for.
export const initLaunch = async () => {};
