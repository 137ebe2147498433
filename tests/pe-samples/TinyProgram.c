/* The smallest real Windows program: what the PE readers are tested on, and the 32-bit release the
   64-bit program must refuse in the Wine update story. */
int main(void) {
    return 0;
}
